#!/usr/bin/env bash
# From opening TgetdateForm_ok to the first force: e2e_first_force and a copy of vux_dll.so in a
# runtime folder of their own, vuxsim's press on a pseudo-terminal there (Com7), the driver's default
# settings (9600 baud, 读写频率 150 ms) or the 读写频率 given.
#
#   bench/acquisition/run-first-force.sh [REPEATS] [读写频率]    BENCH_BUILD_DIR (default <repo>/build-bench)
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${BENCH_BUILD_DIR:-$repo/build-bench}
repeats=${1:-10}
interval=${2:-150}

if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BENCH=ON -DQUARNEL_TESTS=OFF >/dev/null
fi
ninja -C "$build" -j2 e2e_first_force vuxsim vux_dll >/dev/null

rt=$(mktemp -d)
sim_pid=
cleanup() {
    [[ -n $sim_pid ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    rm -rf "$rt"
}
trap cleanup EXIT

cp "$build/bench/acquisition/e2e_first_force" "$build/runtime/vux_dll.so" "$rt/"
printf '[连接参数]\n设备类型=2\n连接类型=1\n串口=7\n读写频率=%s\n' "$interval" >"$rt/vuxsetup.ini"
printf '[公用参数]\n采集类型=1\n' | iconv -f UTF-8 -t GBK >"$rt/Acsparm.sys"
"$build/runtime/vuxsim" --device press --pty "$rt" --com 7 --start-after 0 </dev/null >/dev/null &
sim_pid=$!
for _ in $(seq 100); do [[ -e $rt/Com7 ]] && break; sleep 0.05; done
(cd "$rt" && ./e2e_first_force "$repeats")
