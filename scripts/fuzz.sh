#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, its own build folder) and runs them.
#
#   scripts/fuzz.sh smoke [SECONDS]          every target SECONDS (default 5) on its seeds, then the
#                                            saved regression inputs once each (for CI)
#   scripts/fuzz.sh long SECONDS [TARGET..]  long runs, FUZZ_JOBS at a time (default 2); the growing
#                                            corpus stays in the build folder, the seeds are untouched
#   scripts/fuzz.sh list                     the targets
#
# FUZZ_BUILD_DIR (default <repo>/build-fuzz), FUZZ_JOBS, QUARNEL_FUZZ_STRICT=0 (no liveness checks).
# Exits non-zero when any target crashes, breaks an invariant or cannot be built. A crashing input is
# kept as <build>/fuzz/artifacts/<target>-crash-*: copy it to fuzz/regressions/<target>/.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$repo/build-fuzz}
jobs=${FUZZ_JOBS:-2}
mode=${1:-smoke}
shift || true

build_targets() {
    if [[ ! -f $build/build.ninja ]]; then
        CC=clang CXX=clang++ cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
            -DQUARNEL_FUZZ=ON -DQUARNEL_TESTS=OFF >"$build.configure.log" 2>&1 \
            || { cat "$build.configure.log"; return 1; }
    fi
    ninja -C "$build" -j2 fuzz_all || return 1
}

all_targets() { cat "$build/fuzz/targets.txt"; }

# run_target TARGET SECONDS: fuzzes on a working corpus seeded from fuzz/corpus/TARGET.
run_target() {
    local t=$1 secs=$2
    local work=$build/fuzz/work/$t seeds=$repo/fuzz/corpus/$t
    mkdir -p "$work" "$build/fuzz/artifacts" "$build/fuzz/logs"
    local dirs=("$work")
    [[ -d $seeds ]] && dirs+=("$seeds")
    "$build/fuzz/$t" -max_total_time="$secs" -timeout=10 -rss_limit_mb=2048 -max_len=4096 \
        -print_final_stats=1 -artifact_prefix="$build/fuzz/artifacts/$t-" "${dirs[@]}" \
        >"$build/fuzz/logs/$t.log" 2>&1
}

# run_regressions TARGET: every saved input once.
run_regressions() {
    local t=$1 dir=$repo/fuzz/regressions/$1
    [[ -d $dir ]] || return 0
    local files=("$dir"/*)
    [[ -e ${files[0]} ]] || return 0
    "$build/fuzz/$t" -runs=1 "${files[@]}" >"$build/fuzz/logs/$t.regressions.log" 2>&1
}

summary() {
    local t=$1 rc=$2 log=$build/fuzz/logs/$1.log
    local runs cov
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" 2>/dev/null | grep -o '[0-9]*$')
    cov=$(grep -o 'cov: [0-9]*' "$log" 2>/dev/null | tail -1 | grep -o '[0-9]*$')
    printf '%-22s %s  runs=%s cov=%s corpus=%s\n' "$t" "$([[ $rc == 0 ]] && echo ok || echo "FAILED($rc)")" \
        "${runs:-?}" "${cov:-?}" "$(ls "$build/fuzz/work/$t" 2>/dev/null | wc -l)"
    if [[ $rc != 0 ]]; then
        grep -E 'ERROR|invariant broken|runtime error|SUMMARY|Test unit written' "$log" | head -20
    fi
}

case $mode in
list)
    build_targets >/dev/null && all_targets
    exit $?
    ;;
smoke | long) ;;
*)
    echo "usage: $0 smoke [SECONDS] | long SECONDS [TARGET...] | list" >&2
    exit 2
    ;;
esac

build_targets || { echo "fuzz: build failed" >&2; exit 1; }

failed=0
if [[ $mode == smoke ]]; then
    secs=${1:-5}
    for t in $(all_targets); do
        run_target "$t" "$secs"
        rc=$?
        summary "$t" $rc
        [[ $rc == 0 ]] || failed=1
        if ! run_regressions "$t"; then
            echo "$t: a regression input fails again:" >&2
            grep -E 'ERROR|invariant broken|runtime error|Running:' "$build/fuzz/logs/$t.regressions.log" | head >&2
            failed=1
        fi
    done
else
    secs=${1:?long needs SECONDS}
    shift
    targets=("$@")
    [[ ${#targets[@]} -gt 0 ]] || mapfile -t targets < <(all_targets)
    rcdir=$build/fuzz/rc
    mkdir -p "$rcdir"
    for t in "${targets[@]}"; do
        while [[ $(jobs -rp | wc -l) -ge $jobs ]]; do wait -n; done
        rm -f "$rcdir/$t"
        (run_target "$t" "$secs"; echo $? >"$rcdir/$t") &
    done
    wait
    for t in "${targets[@]}"; do
        rc=$(cat "$rcdir/$t" 2>/dev/null || echo 99)
        summary "$t" "$rc"
        [[ $rc == 0 ]] || failed=1
    done
fi
exit $failed
