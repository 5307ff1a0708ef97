# shellcheck shell=bash
# Shell functions of the two demos (scripts/demo.sh, scripts/quarnel-demo.sh): a simulated machine
# fed through a FIFO, a window program beside it, and the operator's terminal passed to the simulator.
# Sourced, never run; the caller sets -euo pipefail.

die() {
    echo "demo: $*" >&2
    exit 1
}

# The window needs a display; the offscreen platform is for automated checks only. $1 names the
# window ("the console", "the program"), $2 the command to run on a virtual screen.
require_display() {
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QT_QPA_PLATFORM:-}" != offscreen ]; then
        cat >&2 <<EOF
demo: there is no display (\$DISPLAY and \$WAYLAND_DISPLAY are empty), so $1 cannot open.
      On a machine without a screen run it on a virtual X server and watch it with a VNC viewer:
          xvfb-run -a -s "-screen 0 1280x800x24" $2
      or log in with a graphical session or "ssh -X". README.md says more.
EOF
        exit 1
    fi
}

# Qt wants a private runtime folder; without one it warns at every start.
ensure_runtime_dir() {
    if [ -z "${XDG_RUNTIME_DIR:-}" ] || [ ! -d "${XDG_RUNTIME_DIR}" ]; then
        XDG_RUNTIME_DIR="${TMPDIR:-/tmp}/quarnel-runtime-$(id -u)"
        mkdir -p "$XDG_RUNTIME_DIR"
        chmod 700 "$XDG_RUNTIME_DIR"
        export XDG_RUNTIME_DIR
    fi
}

# Prints the absolute form of folder $1 (relative to the current folder).
absolute_folder() {
    case "$1" in /*) echo "$1" ;; *) echo "$PWD/$1" ;; esac
}

# require_built REPO RUNTIME BUILD TARGETS FILE...: stops with the build command when a file is missing.
require_built() {
    local repo="$1" runtime="$2" build="$3" targets="$4" f
    shift 4
    for f in "$@"; do
        if [ ! -e "$runtime/$f" ]; then
            cat >&2 <<EOF
demo: $runtime/$f is missing. Build first, e.g.
          cmake -S "$repo" -B "$build" -G Ninja && ninja -C "$build" $targets
EOF
            exit 1
        fi
    done
}

# Process ids the EXIT trap stops: the window program (app_pid), a helper (extra_pid), the simulator.
sim_pid=""
app_pid=""
extra_pid=""
sim_fifo=""

# shellcheck disable=SC2317 # run by the EXIT trap
stop_demo() {
    if [ -n "$app_pid" ] && kill -0 "$app_pid" 2>/dev/null; then
        kill "$app_pid" 2>/dev/null || true
        wait "$app_pid" 2>/dev/null || true
    fi
    if [ -n "$extra_pid" ]; then
        kill "$extra_pid" 2>/dev/null || true
        wait "$extra_pid" 2>/dev/null || true
    fi
    if [ -n "$sim_pid" ]; then
        { echo quit >&3; } 2>/dev/null || true
        exec 3>&- 2>/dev/null || true
        for _ in $(seq 30); do
            kill -0 "$sim_pid" 2>/dev/null || break
            sleep 0.1
        done
        kill "$sim_pid" 2>/dev/null || true
        wait "$sim_pid" 2>/dev/null || true
    fi
    [ -z "$sim_fifo" ] || rm -f "$sim_fifo"
}

# start_simulator FOLDER ARG...: runs FOLDER/vuxsim with its commands coming through descriptor 3 and
# its output in FOLDER/vuxsim.log; waits for its "ready" line and sets sim_endpoint to what follows it.
start_simulator() {
    local folder="$1"
    shift
    sim_fifo="$folder/.vuxsim-in"
    sim_log="$folder/vuxsim.log"
    rm -f "$sim_fifo"
    mkfifo "$sim_fifo"
    trap stop_demo EXIT
    trap 'exit 130' INT TERM
    # A simulator that has gone must not take the script with it when a command is written.
    trap '' PIPE

    "$folder/vuxsim" "$@" <"$sim_fifo" >"$sim_log" 2>&1 &
    sim_pid=$!
    # Held open for the simulator's whole run: its commands go through here.
    exec 3>"$sim_fifo"

    sim_endpoint=""
    for _ in $(seq 150); do
        sim_endpoint="$(sed -n 's/^ready //p' "$sim_log" | head -n 1)"
        [ -n "$sim_endpoint" ] && break
        kill -0 "$sim_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -z "$sim_endpoint" ]; then
        cat "$sim_log" >&2
        die "the simulator did not come up"
    fi
}

# While the window program app_pid runs: Enter on the terminal loads the specimen, other lines go to
# the simulator, its replies are shown. Exits with the program's status.
relay_until_closed() {
    local shown now line rc reading=0 status=0
    shown=$(wc -l <"$sim_log")
    [ -t 0 ] && reading=1
    while kill -0 "$app_pid" 2>/dev/null; do
        if [ "$reading" = 1 ]; then
            rc=0
            IFS= read -r -t 1 line || rc=$?
            if [ "$rc" = 0 ]; then
                if [ -z "$line" ]; then
                    echo start >&3 || true
                    echo "demo: specimen under load"
                else
                    echo "$line" >&3 || true
                fi
                sleep 0.2
            elif [ "$rc" -le 128 ]; then
                reading=0 # end of input: only wait for the program now
            fi
        else
            sleep 1
        fi
        now=$(wc -l <"$sim_log")
        if [ "$now" -gt "$shown" ]; then
            tail -n +"$((shown + 1))" "$sim_log" | sed 's/^/vuxsim: /'
            shown=$now
        fi
    done
    wait "$app_pid" || status=$?
    app_pid=""
    exit "$status"
}
