#!/usr/bin/env bash
# The recording's frame loop on the fakes at 1920 x 1080 and at 3840 x 2160 (a virtual screen of
# each size): what a pass costs and how many frames are dropped at 30 and 60 fps with an encoder
# that keeps up and with one that takes one and a half frame intervals per frame. Then, with
# RECORD_PACING_LONG=60, one long recording per frame rate on the slow encoder, with the pacing
# line of the diagnostic log.
#   bench/record_pacing.sh [SECONDS]     (default 10)
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-10}
scripts/deps.sh test
cmake --preset win >/dev/null
cmake --build --preset win --target record_pacing_timing >/dev/null
for screen in 1920x1080 3840x2160; do
    state=$(mktemp -d /tmp/vistrel-pacing.XXXXXX)
    VISTREL_TEST_SCREEN=${screen}x24 scripts/wine-env.sh up "$state" >/dev/null
    scripts/wine-env.sh run "$state" build/win/record_pacing_timing.exe "$seconds" | tr -d '\r'
    if [ -n "${RECORD_PACING_LONG:-}" ] && [ "$screen" = 1920x1080 ]; then
        scripts/wine-env.sh run "$state" build/win/record_pacing_timing.exe "$RECORD_PACING_LONG" only-slow | tr -d '\r'
        find "$state/prefix/drive_c/users" -name Vistrel.log -exec grep -h "record: .* passes" {} + | tr -d '\r' || true
    fi
    scripts/wine-env.sh down "$state" >/dev/null
    rm -rf "$state"
done
