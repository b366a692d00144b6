#!/usr/bin/env bash
# Runs a GoogleTest program (natively, or under Wine through `wine-env.sh run`) and passes only
# when the program passed and ran what it was asked to. GoogleTest exits 0 when its filter
# selects nothing, so a renamed test or a mistyped filter would otherwise pass unnoticed.
#   gtest-run.sh COMMAND [ARGS...]
# Fails when the program fails, when no test passed at all, or when a pattern of the filter
# (--gtest_filter=... among the arguments, or GTEST_FILTER) matches no test that passed; a
# test that skipped itself does not count as run.
set -u
[ $# -ge 1 ] || { echo "usage: gtest-run.sh COMMAND [ARGS...]" >&2; exit 2; }

out=$(mktemp)
trap 'rm -f "$out"' EXIT
"$@" 2>&1 | tee "$out"
rc=${PIPESTATUS[0]}
if [ "$rc" -ne 0 ]; then
    echo "gtest-run: the program exited with $rc" >&2
    exit "$rc"
fi

# "[       OK ] Suite.Name (12 ms)"; a Windows program ends its lines with CR LF.
passed=$(tr -d '\r' <"$out" | sed -n 's/^\[       OK \] \([^ ]*\) .*/\1/p')
if [ -z "$passed" ]; then
    echo "gtest-run: no test passed" >&2
    exit 1
fi

filter=${GTEST_FILTER:-}
for arg in "$@"; do
    case "$arg" in --gtest_filter=*) filter=${arg#--gtest_filter=} ;; esac
done
# The filter is POSITIVE[-NEGATIVE], each a ':'-separated list of patterns with * and ?.
positive=${filter%%-*}
[ -n "$positive" ] || positive='*'
IFS=: read -r -a patterns <<<"$positive"
for pattern in "${patterns[@]}"; do
    [ -n "$pattern" ] || continue
    glob=${pattern//[/\\[}
    found=0
    while IFS= read -r name; do
        # shellcheck disable=SC2053  # the pattern is a glob on purpose
        if [[ $name == $glob ]]; then found=1; break; fi
    done <<<"$passed"
    if [ "$found" -eq 0 ]; then
        echo "gtest-run: the filter pattern '$pattern' selected no test that passed" >&2
        exit 1
    fi
done
exit 0
