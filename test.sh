#!/usr/bin/env bash
# Set-up, build and every test: unit, window (offscreen), link and integration tests, then a short
# fuzzing pass and the sanitizer runs. Exits non-zero on any failure.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
BUILD_DIR=build scripts/build.sh -DQUARNEL_TESTS=ON
export QT_QPA_PLATFORM=offscreen
status=0
ctest --test-dir build --output-on-failure -j 2 --timeout 600 || status=1
if [ -x scripts/fuzz.sh ]; then scripts/fuzz.sh smoke || status=1; fi
if [ -x scripts/sanitizers.sh ]; then scripts/sanitizers.sh || status=1; fi
exit $status
