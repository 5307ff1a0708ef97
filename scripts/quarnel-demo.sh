#!/usr/bin/env bash
# The operator's program against a simulated testing machine: vuxsim on a pseudo-terminal and quarnel
# with a demo runtime folder (the delivered test database, Acsparm.sys, vuxsetup.ini).
#
#   scripts/quarnel-demo.sh [--tensile] [--mx8] [--display] [--start-after S] [--build DIR] [--folder DIR]
#                           [--vnc]
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
# shellcheck source=scripts/demo-common.sh
. "$repo/scripts/demo-common.sh"
tensile=0
mx8=0
display=0
start_after=3
build=""
folder=""
vnc=0

usage() {
    cat <<'EOF'
Usage: ./run.sh [--tensile] [--mx8] [--display] [--start-after S] [--vnc]
       scripts/quarnel-demo.sh [same options] [--build DIR] [--folder DIR]

  (default)        compression press with a concrete cube (F12 in test management)
  --tensile        MX4 universal machine with a steel bar (F11: the window finds the yield force)
  --mx8            MX8 universal machine with a steel bar (F11)
  --display        the digital force display instead of a controller (acquisition type 0);
                   with --tensile a bar, else a cube
  --start-after S  the specimen loads S seconds after the acquisition window has opened the
                   machine's port (default 3); 0 at once. Enter in this terminal loads it now.
  --vnc            on a virtual screen (xvfb-run), also serve it to a VNC viewer on localhost:5900
  --build DIR      build folder holding runtime/ (default: build)
  --folder DIR     demo runtime folder (default: <build>/quarnel-demo); its database is kept
                   between runs

Lines typed here go to the simulator ("status", "start", "help").
EOF
}

while [ $# -gt 0 ]; do
    case "$1" in
    --tensile) tensile=1 ;;
    --mx8) mx8=1 ;;
    --display) display=1 ;;
    --vnc) vnc=1 ;;
    --start-after)
        [ $# -ge 2 ] || die "--start-after needs seconds"
        start_after="$2"
        shift
        ;;
    --start-after=*) start_after="${1#--start-after=}" ;;
    --build)
        [ $# -ge 2 ] || die "--build needs a folder"
        build="$2"
        shift
        ;;
    --build=*) build="${1#--build=}" ;;
    --folder)
        [ $# -ge 2 ] || die "--folder needs a folder"
        folder="$2"
        shift
        ;;
    --folder=*) folder="${1#--folder=}" ;;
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

[[ "$start_after" =~ ^[0-9]+([.][0-9]+)?$ ]] || die "--start-after takes seconds, e.g. 3"
[ "$mx8" = 1 ] && [ "$display" = 1 ] && die "--mx8 and --display are two different machines; choose one"
[ "$mx8" = 1 ] && tensile=1

require_display "the program" "./run.sh --vnc"
ensure_runtime_dir

[ -n "$build" ] || build="$repo/build"
build="$(absolute_folder "$build")"
runtime="$build/runtime"
require_built "$repo" "$runtime" "$build" "quarnel vux_dll vuxsim" quarnel vux_dll.so vuxsim sha.js db/Press1.mdb DBLink.udl

[ -n "$folder" ] || folder="$build/quarnel-demo"
folder="$(absolute_folder "$folder")"
mkdir -p "$folder/db" "$folder/bak" "$folder/Export" "$folder/data"
cp "$runtime/quarnel" "$runtime/vux_dll.so" "$runtime/vuxsim" "$runtime/sha.js" "$runtime/DBLink.udl" "$folder/"
[ -e "$runtime/DBEPTLink.udl" ] && cp "$runtime/DBEPTLink.udl" "$folder/"
[ -e "$runtime/ExpResult.mdb" ] && cp "$runtime/ExpResult.mdb" "$folder/"
# The tests of earlier runs stay.
[ -e "$folder/db/Press1.mdb" ] || cp "$runtime/db/Press1.mdb" "$folder/db/"
# The data-source entry goes to the folder, not to the user's ~/.odbc.ini.
export ODBCINI="$folder/odbc.ini"

com=3
if [ "$display" = 1 ]; then
    device=display
    acstype=0
elif [ "$mx8" = 1 ]; then
    device=mx8
    acstype=1
elif [ "$tensile" = 1 ]; then
    device=mx4
    acstype=1
else
    device=press
    acstype=1
fi
if [ "$tensile" = 1 ]; then
    specimen=(--specimen bar --time-scale 0.6)
else
    specimen=(--specimen cube --peak 200 --rate 12)
fi

# Acquisition parameters (GBK, as the program reads them): range 1 of 300 kN, pictures and curve
# texts into data/.
{
    printf '[公用参数]\r\n'
    printf '串行口=COM%s\r\n' "$com"
    printf '当前量程号=1\r\n'
    printf '采集类型=%s\r\n' "$acstype"
    printf 'isSaveGraph=1\r\nisSaveData=1\r\n'
    printf 'DataDir=data\r\n'
} | iconv -f UTF-8 -t GBK >"$folder/Acsparm.sys"

case "$device" in
mx4) devtype=1 ;;
press) devtype=2 ;;
mx8) devtype=3 ;;
*) devtype=2 ;;
esac
cat >"$folder/vuxsetup.ini" <<EOF
[连接参数]
设备类型=$devtype
连接类型=1
串口=$com
波特率=9600
读写频率=50
EOF

start_simulator "$folder" --device "$device" --pty "$folder" --com "$com" --start-after "$start_after" "${specimen[@]}"

if [ "$vnc" = 1 ]; then
    if command -v x11vnc >/dev/null && [ -n "${DISPLAY:-}" ]; then
        x11vnc -display "$DISPLAY" -localhost -nopw -forever -shared -quiet -rfbport 5900 >"$folder/x11vnc.log" 2>&1 &
        extra_pid=$!
        echo "demo: the screen is served to VNC viewers on localhost:5900 (from another machine:"
        echo "      ssh -L 5900:localhost:5900 <this machine>, then a viewer on localhost:5900)"
    else
        echo "demo: --vnc needs x11vnc (scripts/deps.sh installs it) and an X display" >&2
    fi
fi

case "$device" in
press) machine="compression press, a concrete cube" ;;
mx4) machine="universal machine with the MX4 controller, a steel bar" ;;
mx8) machine="universal machine with the MX8 controller, a steel bar" ;;
display) machine="digital force display, $([ "$tensile" = 1 ] && echo "a steel bar" || echo "a concrete cube")" ;;
esac
echo "demo: simulated $machine on Com$com of $folder"
echo "demo: the program's folder is $folder (database db/Press1.mdb, pictures and curves in data/)"
if [ -n "${DISPLAY:-}" ]; then
    # What another terminal needs to reach this screen (xvfb-run's display has an authority file).
    x_env="DISPLAY=$DISPLAY${XAUTHORITY:+ XAUTHORITY=$XAUTHORITY}"
    echo "demo: screen $DISPLAY; a picture of it: $x_env scrot -o screen.png"
    echo "      keys and clicks: $x_env xdotool key F12 (or mousemove X Y click 1)"
fi

(cd "$folder" && exec ./quarnel) &
app_pid=$!

if [ "$tensile" = 1 ]; then key=F11; else key=F12; fi
echo
echo "  1. Press \"自动采集\": test management (\"试验管理\") opens."
echo "  2. Choose 检测记录类型 and 检测项目 with their \"…\" buttons (or Alt+Down, Enter in the list),"
echo "     e.g. $([ "$tensile" = 1 ] && echo "钢筋拉伸 / 钢筋Φ20" || echo "混凝土抗压强度 / 混凝土立方体150");" \
    "type a 检测编号 and a 样品编号."
echo "  3. Press $key: the acquisition window opens and the specimen loads ${start_after} s later."
if [ "$tensile" = 1 ]; then
    echo "     When the bar has broken the window marks its yield point: Enter accepts it (Left/Right move it)."
else
    echo "     The window closes by itself when the cube breaks."
fi
echo "  4. The test is the last row of \"样品试验明细记录\"; a double click shows its curve picture."
echo "     For the next specimen raise 试块序号 and press $key again."
echo "  Close the main window to end the demo. Enter here loads the specimen at once; other lines go"
echo "  to the simulator (\"status\" shows the true peak)."
echo

relay_until_closed
