#!/usr/bin/env bash
# Builds vistrel.exe and writes the release into dist/:
#   dist/Vistrel-<version>-windows-x64.zip   vistrel.exe, langs/*.ini, README.txt, LICENSE.txt
#   dist/SHA256SUMS                           the zip's SHA-256
#   dist/winget/Vistrel.Vistrel/<version>/   the package manager's manifests (version, installer,
#                                            default locale) for a portable zip install
# The version is the CMake project's. The zip is reproducible: its entries are in a fixed order
# with fixed times and attributes, so the same files give the same bytes. Any missing input ends
# the script with an error before anything is written.
#   scripts/release.sh                 (VISTREL_DOWNLOAD_BASE: where the zip will be downloaded
#                                       from, for the installer manifest)
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh release

fail() { echo "release: $*" >&2; exit 1; }

version=$(sed -n 's/^project(vistrel VERSION \([0-9][0-9]*\.[0-9][0-9]*\.[0-9][0-9]*\).*/\1/p' CMakeLists.txt)
[ -n "$version" ] || fail "no project version in CMakeLists.txt"
cmake --preset win >/dev/null
cmake --build --preset win --target vistrel

exe=build/win/vistrel.exe
langs=(langs/*.ini)
inputs=("$exe" LICENSE release/README.txt.in release/winget/version.yaml.in release/winget/installer.yaml.in
        release/winget/locale.en-US.yaml.in "${langs[@]}")
for f in "${inputs[@]}"; do [ -f "$f" ] || fail "missing $f"; done
[ "${#langs[@]}" -ge 12 ] || fail "only ${#langs[@]} language files in langs/"

zip_name="Vistrel-$version-windows-x64.zip"
download_base=${VISTREL_DOWNLOAD_BASE:-https://downloads.vistrel.invalid/releases/$version}
mkdir -p dist
rm -rf "dist/$zip_name" dist/SHA256SUMS "dist/winget/Vistrel.Vistrel/$version"

# The zip, from a list of (name in the zip, file) in the order they are stored.
python3 - "dist/$zip_name" "$version" "$exe" "${langs[@]}" <<'PY'
import sys, zipfile
out, version, exe, langs = sys.argv[1], sys.argv[2], sys.argv[3], sorted(sys.argv[4:])
readme = open("release/README.txt.in", encoding="utf-8").read().replace("@VERSION@", version)
entries = [("vistrel.exe", open(exe, "rb").read()),
           ("README.txt", readme.replace("\n", "\r\n").encode("utf-8")),
           ("LICENSE.txt", open("LICENSE", encoding="utf-8").read().replace("\n", "\r\n").encode("utf-8"))]
entries += [("langs/" + path.split("/")[-1], open(path, "rb").read()) for path in langs]
with zipfile.ZipFile(out, "w") as z:
    for name, data in entries:
        info = zipfile.ZipInfo(name, date_time=(2026, 1, 1, 0, 0, 0))
        info.compress_type = zipfile.ZIP_DEFLATED
        info.create_system = 0        # the same attributes whichever system packs it
        info.external_attr = 0x20     # FILE_ATTRIBUTE_ARCHIVE
        z.writestr(info, data, compresslevel=9)
PY
sha=$(sha256sum "dist/$zip_name" | cut -d' ' -f1)
(cd dist && sha256sum "$zip_name" >SHA256SUMS)

manifests="dist/winget/Vistrel.Vistrel/$version"
mkdir -p "$manifests"
fill() {
    sed -e "s|@VERSION@|$version|g" -e "s|@ZIP@|$zip_name|g" -e "s|@DOWNLOAD_BASE@|$download_base|g" \
        -e "s|@SHA256@|${sha^^}|g" "$1" >"$2"
}
fill release/winget/version.yaml.in "$manifests/Vistrel.Vistrel.yaml"
fill release/winget/installer.yaml.in "$manifests/Vistrel.Vistrel.installer.yaml"
fill release/winget/locale.en-US.yaml.in "$manifests/Vistrel.Vistrel.locale.en-US.yaml"
echo "release: dist/$zip_name ($sha)"
