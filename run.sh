#!/usr/bin/env bash
# Set-up, build, then the operator's program against a simulated testing machine (vuxsim + quarnel).
# Options go to the demo: --tensile, --mx8, --display, --start-after S, --vnc (scripts/quarnel-demo.sh).
# ./run.sh --probe [--press|--mx8] [--tcp] runs the commissioning demo with drvprobe instead.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
BUILD_DIR=build scripts/build.sh -DQUARNEL_TESTS=OFF
if [ "${1:-}" = --probe ]; then
    shift
    exec scripts/demo.sh --build build "$@"
fi
exec scripts/quarnel-demo.sh --build build "$@"
