#!/usr/bin/env bash
# Builds the benchmarks in build/bench (optimised, no sanitizers) and runs every one, printing
# milliseconds per run, each kernel's time as a multiple of its memcpy baseline (the
# BM_Memcpy/<Kernel> benchmark of the same program, which copies the buffers the kernel touches)
# and the label a benchmark sets (what it counted, such as bytes read and written).
# Nothing about speed is asserted: targets are read as ratios, since absolute times depend on
# the machine. Times are CPU time per run (the kernels are single-threaded), which other load on
# the machine disturbs less than wall time. The script fails, after the table, when a benchmark
# reported an error (a kernel whose result is wrong refuses to be timed), when a program failed,
# or when a kernel has no baseline.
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
failures=build/bench/failures.txt
: >"$results"
: >"$failures"
for t in "${targets[@]}"; do
    echo "running $t ..." >&2
    # Medians of a few repetitions, so one disturbed run does not decide a ratio.
    status=0
    "build/bench/$t" --benchmark_format=csv --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@" \
        >"build/bench/$t.csv" 2>"build/bench/$t.log" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "$t exited with $status: $(tail -n 3 "build/bench/$t.log" | tr '\n' ' ')" >>"$failures"
    fi
    sed -n "/^name,/,\$p" "build/bench/$t.csv" | sed "1d; s/^/$t,/" >>"$results"
done

# Columns: program, name, iterations, real_time, cpu_time, time_unit, bytes_per_second,
# items_per_second, label, error_occurred, error_message. An error row has only the last two.
awk -F, -v failures="$failures" '
function ms(value, unit) {
    if (unit == "ns") return value / 1e6
    if (unit == "us") return value / 1e3
    if (unit == "s") return value * 1e3
    return value
}
{
    line = $0
    gsub(/"/, "")
    name = $2
    if ($10 == "true") {
        message = substr(line, index(line, ",true,") + 6)
        gsub(/"/, "", message)
        key = $1 " " name
        if (!(key in reported)) {
            reported[key] = 1
            n++
            prog[n] = $1; bench[n] = name; error[n] = message
            print $1 " " name ": " message >>failures
        }
        next
    }
    if (name !~ /_median$/) next
    sub(/_median$/, "", name)
    n++
    prog[n] = $1; bench[n] = name; t[n] = ms($5, $6); rate[n] = $7 / 1e9; label[n] = $9
    if (name ~ /^BM_Memcpy\//) base[$1 "," substr(name, 11)] = t[n]
}
END {
    printf "%-16s %-24s %10s %9s %9s\n", "program", "benchmark", "ms/iter", "GB/s", "x memcpy"
    for (i = 1; i <= n; i++) {
        if (i in error) {
            printf "%-16s %-24s  ERROR: %s\n", prog[i], bench[i], error[i]
            continue
        }
        ratio = "-"
        if (bench[i] !~ /^BM_Memcpy\//) {
            kernel = bench[i]
            sub(/^BM_/, "", kernel)
            sub(/\/.*/, "", kernel)
            key = prog[i] "," kernel
            if (key in base && base[key] > 0) ratio = sprintf("%.2f", t[i] / base[key])
            else print prog[i] " " bench[i] ": no BM_Memcpy/" kernel " baseline" >>failures
        }
        printf "%-16s %-24s %10.2f %9.2f %9s  %s\n", prog[i], bench[i], t[i], rate[i], ratio, label[i]
    }
}' "$results"

if [ -s "$failures" ]; then
    echo "bench: FAILED" >&2
    cat "$failures" >&2
    exit 1
fi
