#!/usr/bin/env bash
# Fuzzes with libFuzzer for a while (default 60 s), the language-file parser (lang, the default),
# the MP4 colour tagging (mp4) or the PNG writer and its deflate (png):
#   scripts/fuzz.sh [seconds] [lang|mp4|png]
# New interesting inputs collect in build/fuzz/corpus (build/fuzz/mp4_corpus, build/fuzz/png_corpus);
# copy the ones worth keeping into tests/fixtures/lang_corpus (tests/fixtures/mp4_corpus,
# tests/fixtures/png_corpus), where every test run replays them. Crashes land in build/fuzz.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
target=${2:-lang}
command -v clang++ >/dev/null || { sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo; $sudo apt-get install -y -qq clang; }
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
cd build/fuzz
case "$target" in
    lang)
        mkdir -p corpus
        ./lang_fuzz -max_total_time="$seconds" -max_len=8192 corpus ../../tests/fixtures/lang_corpus ;;
    mp4)
        # Seeded with the ffmpeg-made files; room for the largest of them and a little more.
        mkdir -p mp4_corpus
        ./mp4_fuzz -max_total_time="$seconds" -max_len=16384 mp4_corpus ../../tests/fixtures/mp4_corpus \
            ../../tests/fixtures/mp4 ;;
    png)
        # Seeded with small pictures of each kind, some of them made large by their header.
        mkdir -p png_corpus
        ./png_fuzz -max_total_time="$seconds" -max_len=65536 png_corpus ../../tests/fixtures/png_corpus ;;
    *) echo "fuzz.sh: unknown target '$target' (lang, mp4 or png)" >&2; exit 2 ;;
esac
