#!/usr/bin/env bash
# The crash test of the save, long: a child saving tests of 600 points is killed with SIGKILL at
# random moments, ROUNDS times (default 300); after each kill the database must be whole and every
# test that reached its recovery file must be stored by the next start, once.
#
#   scripts/unsaved-crash-soak.sh [ROUNDS] [SEED]
#
# BUILD_DIR (default <repo>/build) must hold a build with -DQUARNEL_TESTS=ON. Prints the seed; the
# same seed gives the same kill moments (the machine's speed decides where in a save they land).
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$repo/build}
rounds=${1:-300}
seed=${2:-$(date +%s)}
test_bin=$build/tests-bin/test_unsaved_crash
if [[ ! -x $test_bin ]]; then
    cmake --build "$build" --target test_unsaved_crash
fi
QUARNEL_CRASH_ROUNDS=$rounds QUARNEL_CRASH_SEED=$seed QT_QPA_PLATFORM=offscreen "$test_bin"
