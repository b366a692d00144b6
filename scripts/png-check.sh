#!/usr/bin/env bash
# Our PNG writer's files checked by outside tools: every test picture is written by
# png_pictures (path given), 8-bit and 16-bit HDR, then pngcheck must pass the file and
# ImageMagick must find no pixel of it different from the raw straight-colour RGBA written beside
# it. The HDR files' colour chunks (cICP, mDCV, cLLI) are newer than Debian 12's pngcheck, which
# stops at the first chunk it does not know: it must name nothing else, and the same file
# without those chunks (our own reader checks their CRCs and bytes) must pass it whole.
#   scripts/png-check.sh <png_pictures program>
set -euo pipefail
tool=$1
for t in pngcheck compare; do
    command -v "$t" >/dev/null || { echo "png-check: $t is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done
# A copy of a PNG file without its cICP, mDCV and cLLI chunks (whole chunks go, so every other
# chunk keeps its CRC).
strip_new_chunks() {
    python3 - "$1" "$2" <<'PY'
import struct, sys
data = open(sys.argv[1], "rb").read()
out, at = bytearray(data[:8]), 8
while at < len(data):
    length = struct.unpack(">I", data[at:at + 4])[0]
    if data[at + 4:at + 8] not in (b"cICP", b"mDCV", b"cLLI"):
        out += data[at:at + 12 + length]
    at += 12 + length
open(sys.argv[2], "wb").write(out)
PY
}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tool" "$dir" >"$dir/list"
[ -s "$dir/list" ] || { echo "png-check: no pictures written" >&2; exit 1; }
failed=0
count=0
while read -r name width height depth; do
    count=$((count + 1))
    file="$dir/$name.png"
    if [ "$depth" = 16 ]; then
        if out=$(pngcheck -q "$file" 2>&1) || ! grep -q "illegal (unless recently approved) unknown, public chunk cICP" <<<"$out"; then
            echo "png-check: pngcheck on $name says something else than that cICP is new to it: $out" >&2
            failed=1
            continue
        fi
        file="$dir/$name.known.png"
        strip_new_chunks "$dir/$name.png" "$file"
    fi
    if ! out=$(pngcheck -q "$file" 2>&1); then
        echo "png-check: pngcheck refuses $name: $out" >&2
        failed=1
        continue
    fi
    # AE: the number of pixels that differ; compare exits 1 when any does.
    diff=$(compare -metric AE -size "${width}x${height}" -depth "$depth" "rgba:$dir/$name.rgba" "$dir/$name.png" \
        null: 2>&1) || true
    if [ "$diff" != "0" ]; then
        echo "png-check: $name differs from its pixels in $diff pixels" >&2
        failed=1
    fi
done <"$dir/list"
[ "$failed" -eq 0 ] || exit 1
echo "png-check: $count files pass pngcheck and match their pixels"
