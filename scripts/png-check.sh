#!/usr/bin/env bash
# Our PNG writer's files checked by outside tools: every test picture is written by
# png_pictures (path given), then pngcheck must pass the file and ImageMagick must find no
# pixel of it different from the raw straight-colour RGBA written beside it.
#   scripts/png-check.sh <png_pictures program>
set -euo pipefail
tool=$1
for t in pngcheck compare; do
    command -v "$t" >/dev/null || { echo "png-check: $t is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
"$tool" "$dir" >"$dir/list"
[ -s "$dir/list" ] || { echo "png-check: no pictures written" >&2; exit 1; }
failed=0
count=0
while read -r name width height; do
    count=$((count + 1))
    if ! out=$(pngcheck -q "$dir/$name.png" 2>&1); then
        echo "png-check: pngcheck refuses $name: $out" >&2
        failed=1
        continue
    fi
    # AE: the number of pixels that differ; compare exits 1 when any does.
    diff=$(compare -metric AE -size "${width}x${height}" -depth 8 "rgba:$dir/$name.rgba" "$dir/$name.png" null: 2>&1) || true
    if [ "$diff" != "0" ]; then
        echo "png-check: $name differs from its pixels in $diff pixels" >&2
        failed=1
    fi
done <"$dir/list"
[ "$failed" -eq 0 ] || exit 1
echo "png-check: $count files pass pngcheck and match their pixels"
