#!/usr/bin/env bash
# Builds the benchmarks in build/bench (optimised, no sanitizers) and runs every one, printing
# milliseconds per run and each kernel's time as a multiple of its program's memcpy baseline
# (the BM_Memcpy* benchmark, which copies the same bytes). Nothing is asserted: targets are
# read as ratios, since absolute times depend on the machine. Times are CPU time per run (the
# kernels are single-threaded), which other load on the machine disturbs less than wall time.
#   scripts/bench.sh [extra Google Benchmark flags, e.g. --benchmark_filter=ToneMap]
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -e /usr/include/benchmark/benchmark.h ]; then
    sudo=""; [ "$(id -u)" -eq 0 ] || sudo=sudo
    $sudo apt-get install -y -qq libbenchmark-dev
fi

targets=()
for src in bench/*_bench.cpp; do targets+=("$(basename "$src" .cpp)"); done
cmake -S . -B build/bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DVISTREL_SANITIZE=OFF -DVISTREL_BENCH=ON >/dev/null
cmake --build build/bench --target "${targets[@]}"

results=build/bench/results.csv
: >"$results"
for t in "${targets[@]}"; do
    echo "running $t ..." >&2
    # Medians of a few repetitions, so one disturbed run does not decide a ratio.
    "build/bench/$t" --benchmark_format=csv --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@" \
        2>/dev/null | sed -n "/^name,/,\$p" | sed "1d; s/^/$t,/" >>"$results"
done

awk -F, '
function ms(value, unit) {
    if (unit == "ns") return value / 1e6
    if (unit == "us") return value / 1e3
    if (unit == "s") return value * 1e3
    return value
}
{
    gsub(/"/, "")
    name = $2
    if (name !~ /_median$/) next
    sub(/_median$/, "", name)
    n++
    prog[n] = $1; bench[n] = name; t[n] = ms($5, $6); rate[n] = $7 / 1e9
    if (name ~ /^BM_Memcpy/) base[$1] = t[n]
}
END {
    printf "%-18s %-22s %10s %9s %10s\n", "program", "benchmark", "ms/iter", "GB/s", "x memcpy"
    for (i = 1; i <= n; i++) {
        ratio = (prog[i] in base && base[prog[i]] > 0) ? sprintf("%.2f", t[i] / base[prog[i]]) : "-"
        printf "%-18s %-22s %10.2f %9.2f %10s\n", prog[i], bench[i], t[i], rate[i], ratio
    }
}' "$results"
