// The diagnostic log of the programs that link the portable core without the Windows shells
// (the core tests, the fuzzers, the benchmarks): log_write keeps each message, without its time
// stamp, in memory, so a test can check the exact lines a function logged.
#pragma once
#include <string>
#include <vector>

void log_capture_clear();
const std::vector<std::wstring>& log_capture_lines();
