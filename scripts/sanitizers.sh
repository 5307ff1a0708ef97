#!/usr/bin/env bash
# Sanitizer runs, each in a build folder of its own that builds only what its tests need:
#   asan  AddressSanitizer + UndefinedBehaviorSanitizer: every test program of tests/driver/**,
#         tests/platform and tests/app/** (the windows, the database, the acquisition against vuxsim),
#         run with ctest; not the demo walk-through, which drives the whole program on a virtual screen
#   tsan  ThreadSanitizer: the USB tests (tests/driver/usb) and the integration tests (the driver and
#         console tests that start vuxsim), with TSAN_OPTIONS=suppressions=tests/tsan.supp
#
#   scripts/sanitizers.sh [FOLDER]      build folders FOLDER/build-asan, FOLDER/build-tsan (default: repo)
#   SANITIZERS="asan"                   run only some of them (default "asan tsan")
#   SAN_JOBS=2, SAN_CTEST_JOBS=2        build and test parallelism
#   SAN_EXCLUDE=REGEX                   tests left out (Python regex on the test name); by default the
#                                       history-list stress of the monitor, which spends minutes in Qt's
#                                       uninstrumented item layout under ASan's allocator and checks no
#                                       memory access of ours that the other tests do not
# Exits non-zero when a build or a test fails or a sanitizer reports anything.
set -uo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
root=$(cd "${1:-$repo}" && pwd)
sanitizers=${SANITIZERS:-asan tsan}
jobs=${SAN_JOBS:-2}
ctest_jobs=${SAN_CTEST_JOBS:-2}
[[ -v SAN_EXCLUDE ]] || SAN_EXCLUDE='^Spine\.MonitorKeepsTheNewestLines$'
export SAN_EXCLUDE
export QT_QPA_PLATFORM=offscreen

# Debian's Qt, fontconfig and the GL stack are not instrumented: what they keep for the process's
# lifetime is no leak of ours.
lsan_supp=$(mktemp)
trap 'rm -f "$lsan_supp"' EXIT
cat >"$lsan_supp" <<'SUPP'
leak:libQt6
leak:libqsqlpsql
leak:libpq
leak:libfontconfig
leak:libglib-2.0
leak:libdbus-1
leak:libEGL
leak:libGLX
SUPP
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$lsan_supp:print_suppressions=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

log() { printf '== %s\n' "$*"; }

configure() { # DIR SANITIZE
    local dir=$1 san=$2
    mkdir -p "$dir/.cmake/api/v1/query"
    touch "$dir/.cmake/api/v1/query/codemodel-v2"
    cmake -S "$repo" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" \
        -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DQUARNEL_SANITIZE="$san" -DQUARNEL_TESTS=ON -DQUARNEL_BENCH=OFF \
        -DQUARNEL_FUZZ=OFF >"$dir/configure.log" 2>&1 || { cat "$dir/configure.log"; return 1; }
}

# select_targets DIR MODE: the test programs of the run, one "name<TAB>artifact" per line, from the
# build's code model (so new test folders are picked up without a change here).
select_targets() {
    python3 - "$1" "$2" <<'PY'
import glob, json, os, sys
build, mode = sys.argv[1], sys.argv[2]
reply = os.path.join(build, '.cmake', 'api', 'v1', 'reply')
index = json.load(open(sorted(glob.glob(os.path.join(reply, 'index-*.json')))[-1]))
model = json.load(open(os.path.join(reply, index['reply']['codemodel-v2']['jsonFile'])))
targets = {}
for t in model['configurations'][0]['targets']:
    targets[t['id']] = json.load(open(os.path.join(reply, t['jsonFile'])))
names = {tid: t['name'] for tid, t in targets.items()}
def under(path, *folders):
    return any(path == f or path.startswith(f + '/') for f in folders)
for t in targets.values():
    if t['type'] != 'EXECUTABLE' or not t.get('artifacts'):
        continue
    src = t['paths']['source']
    deps = {names.get(d['id'], '') for d in t.get('dependencies', [])}
    if mode == 'asan':
        chosen = under(src, 'tests/driver', 'tests/platform', 'tests/app') and t['name'] != 'test_demo'
    else:
        chosen = under(src, 'tests/driver/usb') or (under(src, 'tests/driver', 'tests/probe') and 'vuxsim' in deps)
    if chosen:
        print('%s\t%s' % (t['name'], os.path.join(build, t['artifacts'][0]['path'])))
PY
}

# run_tests DIR ARTIFACTS...: the ctest tests of these programs, by number.
run_tests() {
    local dir=$1
    shift
    local numbers
    numbers=$(ctest --test-dir "$dir" --show-only=json-v1 2>/dev/null | python3 -c '
import json, os, re, sys
wanted = {os.path.realpath(a) for a in sys.argv[1:]}
exclude = os.environ.get("SAN_EXCLUDE")
tests = json.load(sys.stdin)["tests"]
picked = [str(i + 1) for i, t in enumerate(tests)
          if t.get("command") and os.path.realpath(t["command"][0]) in wanted
          and not (exclude and re.search(exclude, t["name"]))]
print(",".join(picked))' "$@") || return 1
    if [[ -z $numbers ]]; then
        log "no tests found"
        return 1
    fi
    ctest --test-dir "$dir" -I "0,0,0,$numbers" -j "$ctest_jobs" --timeout 600 --output-on-failure
}

run_one() { # asan|tsan
    local mode=$1 dir san
    if [[ $mode == asan ]]; then
        dir=$root/build-asan
        san=address
    else
        dir=$root/build-tsan
        san=thread
    fi
    log "$mode: configure $dir"
    configure "$dir" "$san" || return 1
    local selected names=() artifacts=()
    selected=$(select_targets "$dir" "$mode") || return 1
    while IFS=$'\t' read -r name artifact; do
        [[ -n $name ]] || continue
        names+=("$name")
        artifacts+=("$artifact")
    done <<<"$selected"
    if [[ ${#names[@]} -eq 0 ]]; then
        log "$mode: no test programs to build"
        return 1
    fi
    log "$mode: build ${names[*]}"
    ninja -C "$dir" -j "$jobs" "${names[@]}" || return 1
    log "$mode: test"
    if [[ $mode == tsan ]]; then
        local supp=$repo/tests/tsan.supp
        [[ -f $supp ]] || { log "tsan: $supp is missing"; return 1; }
        TSAN_OPTIONS="suppressions=$supp halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" \
            run_tests "$dir" "${artifacts[@]}"
    else
        run_tests "$dir" "${artifacts[@]}"
    fi
}

status=0
start=$SECONDS
for mode in $sanitizers; do
    t0=$SECONDS
    if run_one "$mode"; then
        log "$mode: passed ($((SECONDS - t0)) s)"
    else
        log "$mode: FAILED ($((SECONDS - t0)) s)"
        status=1
    fi
done
log "sanitizers: $((SECONDS - start)) s in all"
exit $status
