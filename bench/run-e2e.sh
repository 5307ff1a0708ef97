#!/usr/bin/env bash
# Whole-program polling runs: the driver polls vuxsim's MX4 over a pseudo-terminal, vuxsim answering at
# the pace of the line. Every combination of 9600 and 115200 baud, 读写频率 150, 100, 50, 20 and 10 ms,
# and the read-interval gap of 100 ms or 3.5 character times; then one minute at the default settings
# (9600 baud, 150 ms, 100 ms gap) for the CPU time. Prints a Markdown table.
#
#   bench/run-e2e.sh [SECONDS]    seconds per run (default 20); BENCH_BUILD_DIR (default <repo>/build-bench)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$repo/build-bench}
secs=${1:-20}

if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BENCH=ON -DQUARNEL_TESTS=OFF >/dev/null
fi
ninja -C "$build" -j2 e2e_poll vuxsim >/dev/null

run() { # BAUD INTERVAL GAP SECONDS
    local gap=$3
    [[ $gap == 100 ]] && gap=
    QUARNEL_BENCH_GAP_MS=$gap "$build/bench/e2e_poll" --baud "$1" --interval "$2" --seconds "$4" 2>/dev/null
}

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }

echo "| baud | 读写频率 ms | gap ms | answers/s | line limit/s | fraction | latency median / p95 ms | CPU ms/min | reopens |"
echo "|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for baud in 9600 115200; do
    for gap in 100 3.5c; do
        for interval in 150 100 50 20 10; do
            line=$(run "$baud" "$interval" "$gap" "$secs") || { echo "| $baud | $interval | $gap | failed |"; continue; }
            printf '| %s | %s | %s | %s | %s | %s | %s / %s | %s | %s |\n' "$baud" "$interval" "$(field gap_ms <<<"$line")" \
                "$(field answers_per_s <<<"$line")" "$(field limit_per_s <<<"$line")" \
                "$(field fraction <<<"$line")" "$(field latency_median_ms <<<"$line")" \
                "$(field latency_p95_ms <<<"$line")" "$(field cpu_ms_per_min <<<"$line")" "$(field reopens <<<"$line")"
        done
    done
done
echo
line=$(run 9600 150 100 60)
echo "CPU at the default settings (9600 baud, 150 ms, 100 ms gap), one minute: $(field cpu_ms_per_min <<<"$line") ms" \
    "per minute, $(field answers_per_s <<<"$line") answers/s"
