#!/usr/bin/env bash
# Fuzzes the language-file parser with libFuzzer for a while (default 60 s):
#   scripts/fuzz.sh [seconds]
# New interesting inputs collect in build/fuzz/corpus; copy the ones worth keeping into
# tests/fixtures/lang_corpus, where every test run replays them. Crashes land in build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
command -v clang++ >/dev/null || { sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo; $sudo apt-get install -y -qq clang; }
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
mkdir -p build/fuzz/corpus
cd build/fuzz
./lang_fuzz -max_total_time="$seconds" -max_len=8192 corpus ../../tests/fixtures/lang_corpus
