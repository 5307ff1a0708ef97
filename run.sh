#!/usr/bin/env bash
# Set-up, build, then the commissioning demo: the simulator on a pseudo-terminal and drvprobe.
# Options go to the demo: --press or --mx8 for another machine, --tcp for a network link.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
BUILD_DIR=build scripts/build.sh -DQUARNEL_TESTS=OFF
exec scripts/demo.sh --build build "$@"
