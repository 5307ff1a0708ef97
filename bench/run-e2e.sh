#!/usr/bin/env bash
# Whole-program polling runs: the driver polls vuxsim's MX4, press and MX8 over a pseudo-terminal,
# vuxsim behaving like the line (each answer byte by byte at the line rate, after the request's own
# time on the line). Every combination of 4800, 9600 and 115200 baud and 读写频率 150, 100, 50, 20 and
# 10 ms with the driver's own read-interval gap (100 ms); then one minute of the MX4 at the default
# settings (9600 baud, 150 ms) for the CPU time. Prints a Markdown table.
#
#   bench/run-e2e.sh [SECONDS] [DEVICES]   seconds per run (default 20), devices (default "mx4 press mx8");
#                                          E2E_BAUDS (default "4800 9600 115200"); E2E_INTERVALS
#                                          (default "150 100 50 20 10"); E2E_CPU_SECONDS (default 60, 0: no
#                                          CPU run);
#                                          BENCH_BUILD_DIR (default <repo>/build-bench); E2E_GAPS (default
#                                          "100"; "100 3.5c" adds runs with a gap of 3.5 character times)
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$repo/build-bench}
secs=${1:-20}
devices=${2:-mx4 press mx8}
gaps=${E2E_GAPS:-100}
bauds=${E2E_BAUDS:-4800 9600 115200}
intervals=${E2E_INTERVALS:-150 100 50 20 10}
cpuSecs=${E2E_CPU_SECONDS:-60}

if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BENCH=ON -DQUARNEL_TESTS=OFF >/dev/null
fi
ninja -C "$build" -j2 e2e_poll vuxsim >/dev/null

run() { # DEVICE BAUD INTERVAL GAP SECONDS
    local gap=$4
    [[ $gap == 100 ]] && gap=
    QUARNEL_BENCH_GAP_MS=$gap "$build/bench/e2e_poll" --device "$1" --baud "$2" --interval "$3" --seconds "$5" 2>/dev/null
}

field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }

echo "| device | baud | 读写频率 ms | gap ms | answers/s | tick limit/s | fraction | latency median / p95 ms | CPU ms/min | reopens | load |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|"
for device in $devices; do
    for baud in $bauds; do
        for gap in $gaps; do
            for interval in $intervals; do
                line=$(run "$device" "$baud" "$interval" "$gap" "$secs") || { echo "| $device | $baud | $interval | $gap | failed |"; continue; }
                printf '| %s | %s | %s | %s | %s | %s | %s | %s / %s | %s | %s | %s |\n' "$device" "$baud" "$interval" \
                    "$(field gap_ms <<<"$line")" "$(field answers_per_s <<<"$line")" "$(field limit_per_s <<<"$line")" \
                    "$(field fraction <<<"$line")" "$(field latency_median_ms <<<"$line")" \
                    "$(field latency_p95_ms <<<"$line")" "$(field cpu_ms_per_min <<<"$line")" "$(field reopens <<<"$line")" \
                    "$(cut -d' ' -f1 /proc/loadavg)"
            done
        done
    done
done
[[ $cpuSecs -gt 0 ]] || exit 0
echo
line=$(run mx4 9600 150 100 "$cpuSecs")
echo "CPU at the default settings (9600 baud, 150 ms, 100 ms gap), one minute: $(field cpu_ms_per_min <<<"$line") ms" \
    "per minute, $(field answers_per_s <<<"$line") answers/s"
