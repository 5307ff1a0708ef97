#!/usr/bin/env bash
# Plants the faults of the mutant lists one at a time and says which ones the tests miss. Every list in
# tests/mutants/ (*.txt) goes through the mutants tool against one build folder configured with the
# tests; each list's summary is printed as it ends, then one line for all of them. Not part of CI: every
# mutant rebuilds what its file touches.
#
#   tests/mutants/run.sh [BUILD_DIR] [LIST...]   BUILD_DIR default: build (relative to the repository);
#                                                LIST: names such as acquisition or format.txt (default all)
#   MUTANTS_TOOL=/path/to/mutants                default /work/shared/tools/mutants, else "mutants" on PATH
#   MUTANTS_JOBS=N                               build parallelism per mutant (default 2)
#
# Exits 0 when every mutant of every list was killed, 1 when some survived, 2 when a list or the set-up
# is wrong. Each list's full output stays in BUILD_DIR/mutants/<list>.log.
set -uo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-build}
shift || true
[[ $build = /* ]] || build=$repo/$build
tool=${MUTANTS_TOOL:-/work/shared/tools/mutants}
[[ -x $tool ]] || tool=$(command -v mutants || true)
if [[ -z $tool ]]; then
    echo "no mutants tool (set MUTANTS_TOOL)" >&2
    exit 2
fi
if [[ ! -f $build/CTestTestfile.cmake ]]; then
    echo "$build is not a build configured with the tests (BUILD_DIR=... scripts/build.sh -DQUARNEL_TESTS=ON)" >&2
    exit 2
fi

lists=()
if (($#)); then
    for name in "$@"; do lists+=("$repo/tests/mutants/${name%.txt}.txt"); done
else
    lists=("$repo"/tests/mutants/*.txt)
fi

mkdir -p "$build/mutants"
export QT_QPA_PLATFORM=offscreen
total=0 killed=0 survived=0 broken=0 status=0
start=$SECONDS
cd "$repo" || exit 2
for list in "${lists[@]}"; do
    name=$(basename "$list" .txt)
    if [[ ! -f $list ]]; then
        echo "$name: no list $list" >&2
        status=2
        continue
    fi
    # A mutant whose tests are chosen by a regex that names no test "survives" nothing: it passes as
    # killed by nobody, or survives for the wrong reason. Refuse the list instead.
    nameless=$(python3 - "$list" "$build" <<'PY'
import subprocess, sys
listfile, build = sys.argv[1], sys.argv[2]
for n, line in enumerate(open(listfile), 1):
    if not line.strip() or line.startswith('#'):
        continue
    fields = line.split(' # ')[0].split('|', 3)
    if len(fields) < 4:
        continue
    regex = fields[3].strip()
    out = subprocess.run(['ctest', '--test-dir', build, '-N', '-R', regex], capture_output=True, text=True).stdout
    total = [l for l in out.splitlines() if l.startswith('Total Tests:')]
    if not total or int(total[0].split(':')[1]) == 0:
        print('%s:%d: no test matches %s' % (listfile, n, regex))
PY
)
    if [[ -n $nameless ]]; then
        echo "$nameless"
        echo "$name: refused: a line chooses no test"
        status=2
        continue
    fi
    t0=$SECONDS
    "$tool" "$list" --build "$build" --jobs "${MUTANTS_JOBS:-2}" >"$build/mutants/$name.log" 2>&1
    rc=$?
    grep '^SURVIVED' "$build/mutants/$name.log"
    summary=$(grep -E '^[0-9]+ mutants: ' "$build/mutants/$name.log" | tail -1)
    if [[ -z $summary ]]; then
        echo "$name: the tool stopped (exit $rc): $(tail -1 "$build/mutants/$name.log")"
        status=2
        continue
    fi
    printf '%s: %s (%d s)\n' "$name" "$summary" $((SECONDS - t0))
    read -r n k s b < <(sed -E 's/^([0-9]+) mutants: ([0-9]+) killed, ([0-9]+) survived, ([0-9]+) did not build.*/\1 \2 \3 \4/' <<<"$summary")
    total=$((total + n)) killed=$((killed + k)) survived=$((survived + s)) broken=$((broken + b))
    if ((rc == 1)) && ((status == 0)); then status=1; fi
    if ((rc > 1)); then status=2; fi
done
elapsed=$((SECONDS - start))
printf 'all lists (%d): %d mutants: %d killed, %d survived, %d did not build, %d min %02d s\n' \
    "${#lists[@]}" "$total" "$killed" "$survived" "$broken" $((elapsed / 60)) $((elapsed % 60))
exit $status
