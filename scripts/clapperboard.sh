#!/usr/bin/env bash
# The clapperboard: the Windows test program records a scene (a desktop that flashes white and a
# microphone that sounds a tone burst at the same moments) through the fakes of a slow encoder and
# writes what the fake writer received into a folder; the native test program then muxes those
# frames and that sound with ffmpeg and checks the file with ffmpeg and ffprobe.
#   clapperboard.sh STATE WIN_TESTS_EXE NATIVE_CORE_TESTS   STATE: the folder of `wine-env.sh up`
set -u
state=${1:?state folder}
win_tests=${2:?win_tests.exe}
core_tests=${3:?core_tests}
here=$(cd "$(dirname "$0")" && pwd)
out=$(cd "$state" && pwd)/clapperboard
rm -rf "$out"
mkdir -p "$out"
# Wine reaches the Linux file system as drive Z:. The files are checked even when the recording
# side complained, so one run shows everything that is wrong.
VISTREL_CLAPPER_OUT="Z:${out//\//\\}" "$here/wine-env.sh" run "$state" "$win_tests" --gtest_filter='Clapperboard.*'
recorded=$?
VISTREL_CLAPPER_DIR="$out" "$core_tests" --gtest_filter='ClapperboardFile.*'
checked=$?
[ "$recorded" -eq 0 ] && [ "$checked" -eq 0 ]
