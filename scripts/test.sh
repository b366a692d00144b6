#!/usr/bin/env bash
# Builds everything and runs every test: the portable core natively (with AddressSanitizer and
# UBSan) and, under Wine on a virtual display, the same core tests, the Windows-side tests
# and the end-to-end tests of the real vistrel.exe. CTest prints the summary last.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh test

cmake --preset win >/dev/null
cmake --build --preset win
cmake --preset host -DVISTREL_WIN_BUILD_DIR="$PWD/build/win" >/dev/null
cmake --build --preset host
ctest --test-dir build/host --output-on-failure -j 2
