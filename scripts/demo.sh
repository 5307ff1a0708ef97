#!/usr/bin/env bash
# The commissioning demo: a simulated testing machine and drvprobe, the driver test console.
#
#   scripts/demo.sh [--press|--mx8] [--tcp] [--build DIR] [--start-after S]
#
# Prepares a demo folder next to the build's runtime folder with the driver, the console, the simulator
# and a vuxsetup.ini that points the driver at the simulator; starts the simulator in the background,
# opens drvprobe and stops the simulator when drvprobe closes.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/demo-common.sh
. "$repo/scripts/demo-common.sh"
device=mx4
link=serial
build=""
start_after=""

usage() {
    cat <<'EOF'
Usage: scripts/demo.sh [--press|--mx8] [--tcp] [--build DIR] [--start-after S]

  (default)        MX4 controller of a universal machine, a steel bar in tension
  --press          compression press, a concrete cube
  --mx8            MX8 controller of a universal machine, a steel bar in tension
  --tcp            network link on 127.0.0.1 (MX4, MX8) instead of a serial line
  --build DIR      build folder holding runtime/ (default: build)
  --start-after S  load the specimen by itself S seconds after the console has opened the port
                   ("初始化DLL"), instead of on Enter

In the console: press "初始化DLL" and watch the live values, press "开始试验", then press Enter in
this terminal to put the specimen under load and watch the curve; after the break press "结束试验"
and read Fm, ReH and ReL. Lines typed here go to the simulator ("status", "start", "help").
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
    --press) device=press ;;
    --mx8) device=mx8 ;;
    --mx4) device=mx4 ;;
    --tcp) link=tcp ;;
    --build)
        [ $# -ge 2 ] || die "--build needs a folder"
        build="$2"
        shift
        ;;
    --build=*) build="${1#--build=}" ;;
    --start-after)
        [ $# -ge 2 ] || die "--start-after needs seconds"
        start_after="$2"
        shift
        ;;
    --start-after=*) start_after="${1#--start-after=}" ;;
    -h | --help)
        usage
        exit 0
        ;;
    *)
        usage >&2
        die "unknown option \"$1\""
        ;;
    esac
    shift
done

if [ -n "$start_after" ] && ! [[ "$start_after" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
    die "--start-after takes seconds, e.g. 10"
fi
if [ "$device" = press ] && [ "$link" = tcp ]; then
    die "the press controller has no network link; run the press demo without --tcp"
fi

require_display "the console" "scripts/demo.sh [options]"
ensure_runtime_dir

[ -n "$build" ] || build="$repo/build"
build="$(absolute_folder "$build")"
runtime="$build/runtime"
require_built "$repo" "$runtime" "$build" "drvprobe vux_dll vuxsim" drvprobe vux_dll.so vuxsim

# A folder of its own, so the demo's settings never touch the runtime folder's.
demo="$build/demo"
rm -rf "$demo"
mkdir -p "$demo"
cp "$runtime/drvprobe" "$runtime/vux_dll.so" "$runtime/vuxsim" "$demo/"
[ -e "$runtime/ExpResult.mdb" ] && cp "$runtime/ExpResult.mdb" "$demo/"
if [ "$device" = mx8 ] && [ ! -e "$demo/ExpResult.mdb" ]; then
    echo "demo: warning: $runtime/ExpResult.mdb is missing (a full build makes it: ninja -C $build);" \
        "the MX8 driver records its tests there" >&2
fi

com=3
sim_args=(--device "$device")
if [ "$link" = tcp ]; then
    sim_args+=(--tcp 0)
else
    sim_args+=(--pty "$demo" --com "$com")
fi
[ -n "$start_after" ] && sim_args+=(--start-after "$start_after")

start_simulator "$demo" "${sim_args[@]}"
endpoint="$sim_endpoint"

case "$device" in
mx4) devtype=1 ;;
press) devtype=2 ;;
mx8) devtype=3 ;;
esac
if [ "$link" = tcp ]; then
    linktype=2
    port="$endpoint"
else
    linktype=1
    port=8001
fi
cat >"$demo/vuxsetup.ini" <<EOF
[连接参数]
设备类型=$devtype
连接类型=$linktype
串口=$com
波特率=9600
网口地址=127.0.0.1
端口号=$port
EOF

case "$device" in
mx4) machine="universal machine with the MX4 controller" ;;
press) machine="compression press" ;;
mx8) machine="universal machine with the MX8 controller" ;;
esac
if [ "$link" = tcp ]; then where="TCP 127.0.0.1:$endpoint"; else where="serial line Com$com -> $endpoint"; fi
echo "demo: simulated $machine on $where"
echo "demo: folder $demo (settings in vuxsetup.ini, simulator output in vuxsim.log)"

"$demo/drvprobe" &
app_pid=$!

echo
echo "  1. Press \"初始化DLL\": the caption turns to \"初始化成功\" and the live values appear."
echo "  2. Press \"开始试验\" and watch the force-time curve."
if [ -n "$start_after" ]; then
    echo "     The specimen is loaded by itself ${start_after} s after \"初始化DLL\" opened the port."
else
    echo "     Then press Enter here to put the specimen under load."
fi
echo "  3. After the break press \"结束试验\": Fm, ReH and ReL appear on the left, the result lines above the curve."
echo "  Close the console to end the demo. Lines typed here go to the simulator (\"status\", \"start\")."
echo

if [ ! -t 0 ] && [ -z "$start_after" ]; then
    echo "demo: no terminal on standard input; use --start-after S to load the specimen" >&2
fi
relay_until_closed
