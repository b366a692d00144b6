#!/usr/bin/env bash
# The shipped translations measured against their controls with real fonts (the LangFit tests),
# in a Wine prefix of their own: the shared test prefix keeps the fonts its tests were written
# against. Two steps make this prefix's fonts those of a Windows desktop:
# - Debian's Wine does not read the Tahoma that fonts-wine installs, so the dialog font ("MS
#   Shell Dlg") falls back to another face; copied into the prefix's Fonts folder, Tahoma is it.
# - Tahoma has no CJK or Hangul glyphs. Windows links it to its Japanese, Chinese and Korean UI
#   fonts, and Wine links it to the same names (MS UI Gothic, SimSun, Gulim), which are not here:
#   such characters are measured at a full em and drawn as boxes. The prefix gives those names
#   to the Debian fonts that have the characters (IPAGothic, WenQuanYi Micro Hei, NanumGothic),
#   as Wine's font replacements. (Wine writes its links anew whenever a program's code page
#   differs from the last one's, as the test program's UTF-8 does, so the links themselves
#   cannot be changed for good; the replacements stay.)
#   lang-fit.sh STATE EXE [ARGS...]    e.g. lang-fit.sh build/host/wine-lang-fit win_tests.exe --gtest_filter=LangFit.*
# The prefix is made (or reused) in STATE and its display and wineserver stopped at the end,
# whatever the tests did; the exit code is the test program's.
set -u
here=$(cd "$(dirname "$0")" && pwd)
state=${1:?state folder}
exe=${2:?test program}
shift 2
langs=$(cd "$here/../langs" && pwd)

for face in tahoma tahomabd; do
    [ -f "/usr/share/wine/fonts/$face.ttf" ] || { echo "lang-fit: $face.ttf is missing (scripts/deps.sh test installs fonts-wine)" >&2; exit 1; }
done
for family in IPAGothic NanumGothic "WenQuanYi Micro Hei"; do
    fc-list -q "$family" || { echo "lang-fit: the font $family is missing (scripts/deps.sh test installs it)" >&2; exit 1; }
done
"$here/wine-env.sh" up "$state" || { "$here/wine-env.sh" down "$state"; exit 1; }
trap '"$here/wine-env.sh" down "$state"' EXIT
fonts="$state/prefix/drive_c/windows/Fonts"
for face in tahoma tahomabd; do
    cmp -s "/usr/share/wine/fonts/$face.ttf" "$fonts/$face.ttf" || cp -f "/usr/share/wine/fonts/$face.ttf" "$fonts/" || exit 1
done
replacements='HKCU\Software\Wine\Fonts\Replacements'
for pair in "MS UI Gothic=IPAGothic" "SimSun=WenQuanYi Micro Hei" "Gulim=NanumGothic"; do
    "$here/wine-env.sh" run "$state" reg add "$replacements" /v "${pair%%=*}" /d "${pair#*=}" /f >/dev/null || exit 1
done
# Drive Z: is the Unix root in a new prefix.
VISTREL_LANGS_DIR="Z:${langs//\//\\}" "$here/wine-env.sh" run "$state" "$exe" "$@"
