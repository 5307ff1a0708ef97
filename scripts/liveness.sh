#!/usr/bin/env bash
# The whole liveness table: every controller x link x repeatCnt {1,2,3,10} x 读写频率 {10,50,150} ms x
# baud {4800,9600,19200,115200} against vuxsim on a byte-paced line, and the USB link (no baud rate)
# against a fake HID device answering through vuxsim's model (264 cases). ctest runs a subset of it
# (Liveness.EverySettingAnswersAgainAfterASilence).
#   scripts/liveness.sh            uses BUILD_DIR (default build), which must hold the tests
#   QUARNEL_LIVENESS_ROWS=text     only the rows whose description holds the text ("mx8 tcp repeatCnt 1")
set -euo pipefail
cd "$(dirname "$0")/.."
build="${BUILD_DIR:-build}"
ninja -C "$build" -j2 test_driver_sim vuxsim >/dev/null
QT_QPA_PLATFORM=offscreen QUARNEL_LIVENESS_FULL=1 \
    "$build/tests-bin/test_driver_sim" --gtest_filter='Liveness.*' "$@"
