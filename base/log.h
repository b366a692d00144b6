// Diagnostic log: one time-stamped line per call appended to Vistrel.log in the data folder.
// log_set_enabled(1) once the settings are loaded; log_write from any thread afterwards.
// While off, log_write costs one flag test and creates nothing.
#pragma once

void log_set_enabled(int enabled);
void log_write(const wchar_t* fmt, ...);
