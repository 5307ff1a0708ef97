#!/usr/bin/env bash
# The Debian package as a lab meets it, in a minimal Debian root made afresh (debootstrap minbase; the
# root's tarball is cached, as ../shared/tools/fresh-machine-check caches it):
#   - builds the package of the tree twice, at the project's version and at a higher one; lintian
#     (no errors; every warning listed in docs/packaging.md) and the desktop entry's check;
#   - installs it with apt, checks the group, the user, the data folder, the timers, the udev rule;
#   - as an operator: quarnel --verify and --backup; the timers' services once, as their user;
#   - stores a compression test through the installed quarnel and vuxsim on a virtual screen (the
#     desktop entry's command), with pictures of it;
#   - a timer turned off by hand, then the upgrade: the test is still there, --verify is clean;
#   - bad input: a database of an older layout, a data folder the group may not write, a masked timer;
#   - moves a source build's runtime folder over (quarnel-import-folder), removes, and purges.
# usage: scripts/package-check.sh [--build DIR] [--keep]      (as root; docs/packaging.md says more)
# Pictures and logs go to DIR/package-check/. Exits non-zero on any failure.
set -euo pipefail
repo="$(cd "$(dirname "$0")/.." && pwd)"
cd "$repo"

build=build
keep=0
while [ $# -gt 0 ]; do
    case "$1" in
    --build) build="$2"; shift ;;
    --keep) keep=1 ;;
    *) echo "usage: scripts/package-check.sh [--build DIR] [--keep]" >&2; exit 2 ;;
    esac
    shift
done
[ "$(id -u)" -eq 0 ] || { echo "package-check: run it as root (debootstrap, chroot, mounts)" >&2; exit 2; }

started=$(date +%s)
passed=0
failed=0
step() { echo "== $*"; }
ok() { passed=$((passed + 1)); echo "   ok: $*"; }
bad() { failed=$((failed + 1)); echo "   FAILED: $*" >&2; }
check() { # check "what" command...
    local what="$1"; shift
    if "$@"; then ok "$what"; else bad "$what"; fi
}
die() { echo "package-check: $*" >&2; exit 1; }

scripts/deps.sh --package
build="$(cd "$build" 2>/dev/null && pwd || echo "$repo/$build")"
out="$build/package-check"
rm -rf "$out"
mkdir -p "$out"

# ---- The two packages ----
step "building the packages"
deb1=$(scripts/package.sh --build "$build" | tail -n 1)
version=$(dpkg-deb -f "$deb1" Version)
cp "$deb1" "$out/"
deb1="$out/$(basename "$deb1")"
deb2=$(scripts/package.sh --build "$build" --version "$version+check1" | tail -n 1)
cp "$deb2" "$out/"
deb2="$out/$(basename "$deb2")"
# The tree's own package is the project's version again.
scripts/package.sh --build "$build" >/dev/null
echo "   $deb1"
echo "   $deb2"
check "the upgrade's version is higher" dpkg --compare-versions "$(dpkg-deb -f "$deb2" Version)" gt "$version"

step "lintian"
lintian --tag-display-limit 0 -I "$deb1" >"$out/lintian.txt" 2>&1 || true
cat "$out/lintian.txt"
check "lintian finds no error" bash -c "! grep -q '^E: ' '$out/lintian.txt'"
unlisted=""
for tag in $(sed -n 's/^[WI]: quarnel[^:]*: \([a-z0-9-]*\).*/\1/p' "$out/lintian.txt" | sort -u); do
    grep -q "\`$tag\`" docs/packaging.md || unlisted="$unlisted $tag"
done
check "every lintian warning has its reason in docs/packaging.md${unlisted:+ (missing:$unlisted)}" test -z "$unlisted"

step "the package's files"
tree="$out/tree"
dpkg-deb -x "$deb1" "$tree"
check "the desktop entry is valid" desktop-file-validate "$tree/usr/share/applications/quarnel.desktop"
# A run path names nothing but the program's own folder.
runpath_ok() { ! readelf -d "$1" | grep -E '\((RUNPATH|RPATH)\)' | grep -v -F '[$ORIGIN]' >/dev/null; }
for f in usr/lib/quarnel/quarnel usr/lib/quarnel/drvprobe usr/lib/quarnel/vuxsim usr/lib/quarnel/vux_dll.so; do
    check "$f: no build folder in its run path" runpath_ok "$tree/$f"
done

# ---- A fresh root ----
suite=$(. /etc/os-release && echo "${VERSION_CODENAME:-bookworm}")
mirror=$(awk '/^URIs:/ {print $2; exit}' /etc/apt/sources.list.d/debian.sources 2>/dev/null || true)
[ -n "$mirror" ] || mirror=$(awk '/^deb / {print $2; exit}' /etc/apt/sources.list 2>/dev/null || true)
cache=/var/cache/fresh-machine-check/$suite-minbase.tar
if [ ! -f "$cache" ]; then
    step "making a minimal $suite root (once; cached in $cache)"
    mkdir -p "$(dirname "$cache")"
    tmp=$(mktemp -d)
    debootstrap --variant=minbase "$suite" "$tmp" "$mirror" >/dev/null
    tar -C "$tmp" -cf "$cache.part" . && mv "$cache.part" "$cache"
    rm -rf --one-file-system "$tmp"
fi

root=$(mktemp -d /tmp/quarnel-package-check.XXXXXX)
xvfb_pid=""
app_pid=""
sim_pid=""
mounts=(proc dev/pts dev/shm dev sys tmp/.X11-unix var/cache/apt/archives)
cleanup() {
    for pid in $app_pid $sim_pid $xvfb_pid; do kill "$pid" 2>/dev/null || true; done
    for m in "${mounts[@]}"; do umount -l "$root/$m" 2>/dev/null || true; done
    if [ "$keep" = 1 ]; then echo "root kept: $root"; else rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM
tar -C "$root" -xf "$cache"
# The tarball's top folder was made by mktemp, for its owner alone; as the root of a system it is
# everyone's.
chmod 755 "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources "$root/etc/apt/sources.list.d/"
    rm -f "$root/etc/apt/sources.list"
fi
# Downloads are kept between runs (the root itself is new every time).
archives=/var/cache/quarnel-package-check/archives
mkdir -p "$archives/partial" "$root/tmp/.X11-unix"
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
# Shared memory of its own, as a machine has it (the driver's state block lives there).
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
mount -t sysfs sys "$root/sys"
mount --bind "$archives" "$root/var/cache/apt/archives"
mkdir -p "$root/tmp/packages"
cp "$deb1" "$deb2" "$root/tmp/packages/"
deb1_in=/tmp/packages/$(basename "$deb1")
deb2_in=/tmp/packages/$(basename "$deb2")

in_root() {
    chroot "$root" /usr/bin/env -i HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"
}
as_op() { in_root runuser -u op1 -- "$@"; }
data="$root/var/lib/quarnel"
sha() { sha256sum "$1" | cut -d' ' -f1; }

step "installing $(basename "$deb1") in a fresh $suite root"
in_root apt-get update -qq
in_root apt-get install -y -qq "$deb1_in" >"$out/install.log" 2>&1 || { cat "$out/install.log"; die "the install failed"; }
grep '^quarnel' "$out/install.log" || true
check "the post-install says how to add an operator" grep -q 'usermod -aG quarnel,dialout USER' "$out/install.log"
check "group quarnel" in_root getent group quarnel
check "user quarnel for the jobs" in_root getent passwd quarnel
# Owners by name as the root knows them.
owner() { in_root stat -c "${2:-%U:%G %a}" "$1"; }
check "data folder root:quarnel 2770" test "$(owner /var/lib/quarnel)" = "root:quarnel 2770"
for t in quarnel-backup.timer quarnel-verify.timer; do
    check "$t enabled" test -L "$root/etc/systemd/system/timers.target.wants/$t"
done
check "udev rule" test -f "$root/lib/udev/rules.d/60-quarnel.rules"
check "manual pages" test -f "$root/usr/share/man/man1/quarnel.1.gz" -a -f "$root/usr/share/man/man1/vuxsim.1.gz" \
    -a -f "$root/usr/share/man/man1/drvprobe.1.gz" -a -f "$root/usr/share/man/man8/quarnel-import-folder.8.gz"
check "operator's guide" test -f "$root/usr/share/quarnel/guide/operator-guide.zh.html"
check "commands on the PATH" in_root sh -c 'command -v quarnel && command -v drvprobe && command -v vuxsim'
units=()
for u in quarnel-backup.service quarnel-backup.timer quarnel-verify.service quarnel-verify.timer; do
    units+=("$root/lib/systemd/system/$u")
done
# (Documentation= names the manual pages of the root, which the host's man cannot see: checked above.)
analyze_clean() { local o; o=$(systemd-analyze verify --man=no --root="$root" "${units[@]}" 2>&1) && [ -z "$o" ] || { echo "$o"; return 1; }; }
check "systemd-analyze verify of the units" analyze_clean

step "an operator runs the records commands"
in_root useradd -m -s /bin/bash op1
in_root usermod -aG quarnel,dialout op1
as_op quarnel --verify >"$out/op-verify.log" 2>&1 && rc=0 || rc=$?
cat "$out/op-verify.log"
check "quarnel --verify as op1 exits 0" test "$rc" = 0
check "the first start made the data folder" test -f "$data/db/Press1.mdb" -a -d "$data/bak" -a -d "$data/Export"
check "the database belongs to the group and no one else" test "$(owner /var/lib/quarnel/db/Press1.mdb '%G %a')" = "quarnel 660"
as_op quarnel --backup >"$out/op-backup.log" 2>&1 && rc=0 || rc=$?
cat "$out/op-backup.log"
check "quarnel --backup as op1" test "$rc" = 0 -a -n "$(ls "$data/bak")"

step "the timers' services, once each, as their user"
for s in quarnel-backup quarnel-verify; do
    unit="$root/lib/systemd/system/$s.service"
    user=$(sed -n 's/^User=//p' "$unit")
    mask=$(sed -n 's/^UMask=//p' "$unit")
    exec_start=$(sed -n 's/^ExecStart=//p' "$unit")
    in_root runuser -u "$user" -- sh -c "umask $mask && exec $exec_start" >"$out/$s.log" 2>&1 && rc=0 || rc=$?
    sed 's/^/   /' "$out/$s.log"
    check "$s.service ($exec_start as $user)" test "$rc" = 0
done
check "the second backup of the day kept the first" test "$(find "$data/bak" -name 'Press1*.mdb' | wc -l)" = 2
qgid=$(in_root getent group quarnel | cut -d: -f3)
check "every backup is the group's, to read and write" test -z "$(find "$data/bak" -name '*.mdb' \( ! -gid "$qgid" -o ! -perm 660 \))"

step "a compression test through the installed program on a virtual screen"
display=""
for n in $(seq $((300 + $$ % 300)) $((320 + $$ % 300))); do
    [ -e "/tmp/.X11-unix/X$n" ] && continue
    Xvfb ":$n" -screen 0 1280x800x24 -nolisten tcp >"$out/xvfb.log" 2>&1 &
    xvfb_pid=$!
    for _ in $(seq 100); do [ -S "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
    if [ -S "/tmp/.X11-unix/X$n" ] && kill -0 "$xvfb_pid" 2>/dev/null; then display=":$n"; break; fi
    kill "$xvfb_pid" 2>/dev/null || true
    xvfb_pid=""
done
[ -n "$display" ] || die "no virtual screen came up"
mount --bind /tmp/.X11-unix "$root/tmp/.X11-unix"
xdo() { DISPLAY="$display" xdotool "$@"; }
# The window with that title, once shown: its top-left corner "X Y".
window_at() {
    local id=""
    for _ in $(seq 150); do
        id=$(xdo search --onlyvisible --name "$1" 2>/dev/null | tail -n 1) && [ -n "$id" ] && break
        sleep 0.2
    done
    [ -n "$id" ] || return 1
    xdo getwindowgeometry "$id" | sed -n 's/.*Position: \([0-9]*\),\([0-9]*\).*/\1 \2/p'
}
click() { xdo mousemove "$1" "$2" click --repeat "${3:-1}" 1; sleep 0.4; }
shot() { DISPLAY="$display" scrot -o "$out/$1"; echo "   picture: $out/$1"; }

# The operator's settings: the press on Com3, the driver as the force source (as the setup dialogs
# would write them).
opuid=$(in_root id -u op1)
printf '[公用参数]\r\n串行口=COM3\r\n当前量程号=1\r\n采集类型=1\r\nisSaveGraph=1\r\nisSaveData=1\r\n' |
    iconv -f UTF-8 -t GBK >"$data/Acsparm.sys"
printf '[连接参数]\n设备类型=2\n连接类型=1\n串口=3\n波特率=9600\n读写频率=50\n' >"$data/vuxsetup.ini"
chown "$opuid:$qgid" "$data/Acsparm.sys" "$data/vuxsetup.ini"
chmod 660 "$data/Acsparm.sys" "$data/vuxsetup.ini"

as_op vuxsim --device press --pty /var/lib/quarnel --com 3 --start-after 1 --specimen cube --peak 200 --rate 12 \
    </dev/null >"$out/vuxsim.log" 2>&1 &
sim_pid=$!
for _ in $(seq 100); do grep -q '^ready ' "$out/vuxsim.log" && break; sleep 0.1; done
check "the installed vuxsim is ready on Com3" grep -q '^ready /var/lib/quarnel/Com3' "$out/vuxsim.log"

exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/quarnel.desktop" | head -n 1)
as_op env DISPLAY="$display" $exec_line >"$out/quarnel-gui.log" 2>&1 &
app_pid=$!
if pos=$(window_at "Corvena试验机自动采集系统"); then
    ok "the desktop entry's command ($exec_line) shows the main window"
    sleep 1
    shot desktop-entry-main-window.png
    read -r mx my <<<"$pos"
    click $((mx + 304)) $((my + 108)) # 自动采集
    if tpos=$(window_at "试验管理"); then
        read -r tx ty <<<"$tpos"
        for pick in "111 01" "161 HNT150"; do # record type, item: "…", the code, Enter, the row
            read -r dy code <<<"$pick"
            click $((tx + 269)) $((ty + dy))
            if ppos=$(window_at "选择数据"); then
                read -r px py <<<"$ppos"
                xdo type --delay 40 "$code"
                xdo key Return
                sleep 0.3
                click $((px + 57)) $((py + 69)) 2
            fi
        done
        click $((tx + 562)) $((ty + 79))
        xdo type --delay 40 "PKG-1"
        click $((tx + 562)) $((ty + 113))
        xdo type --delay 40 "C30"
        xdo key F12
        stored=""
        for _ in $(seq 90); do
            if as_op quarnel --verify 2>/dev/null | grep -q '试块结果 1 条，不符 0 条'; then stored=1; break; fi
            sleep 2
        done
        check "the test is stored (verify counts one specimen result, all agree)" test -n "$stored"
        sleep 2
        shot stored-test.png
    else
        bad "test management did not open"
    fi
else
    bad "the main window did not show"
    cat "$out/quarnel-gui.log"
fi
kill "$app_pid" 2>/dev/null || true
wait "$app_pid" 2>/dev/null || true
app_pid=""
kill "$sim_pid" 2>/dev/null || true
wait "$sim_pid" 2>/dev/null || true
sim_pid=""

step "the verify timer turned off by hand, then the upgrade to $(basename "$deb2")"
rm -f "$root/etc/systemd/system/timers.target.wants/quarnel-verify.timer" # what systemctl disable does
before=$(sha "$data/db/Press1.mdb")
in_root apt-get install -y -qq "$deb2_in" >"$out/upgrade.log" 2>&1 || { cat "$out/upgrade.log"; die "the upgrade failed"; }
grep '^quarnel' "$out/upgrade.log" || true
check "the upgrade is installed" test "$(in_root dpkg-query -W -f '${Version}' quarnel)" = "$version+check1"
check "the upgrade says the verify timer was left off" grep -q 'quarnel-verify.timer was turned off on this machine: left off' "$out/upgrade.log"
check "the verify timer is still off" test ! -e "$root/etc/systemd/system/timers.target.wants/quarnel-verify.timer"
check "the backup timer is still on" test -L "$root/etc/systemd/system/timers.target.wants/quarnel-backup.timer"
check "the upgrade checked the records and left them" grep -q 'were left as they were; 校验 .*试块结果 1 条，不符 0 条' "$out/upgrade.log"
check "the database is byte for byte as before" test "$(sha "$data/db/Press1.mdb")" = "$before"
as_op quarnel --verify >"$out/after-upgrade.log" 2>&1 && rc=0 || rc=$?
cat "$out/after-upgrade.log"
check "the stored test is there and --verify is clean" test "$rc" = 0
check "one specimen result" grep -q '试块结果 1 条，不符 0 条' "$out/after-upgrade.log"

step "bad input: a database of an older layout (plain header, no incremental vacuum)"
old="$out/older.mdb"
cp "$data/db/Press1.mdb" "$old"
printf 'SQLite format 3\0' | dd of="$old" bs=16 count=1 conv=notrunc status=none
sqlite3 "$old" 'PRAGMA auto_vacuum=NONE; VACUUM;'
cp "$old" "$data/db/Press1.mdb"
before=$(sha "$data/db/Press1.mdb")
in_root apt-get install --reinstall -y -qq "$deb2_in" >"$out/older.log" 2>&1 || { cat "$out/older.log"; die "the reinstall failed"; }
grep '^quarnel' "$out/older.log" || true
check "installed over it; its records checked and left" grep -q 'were left as they were; 校验 .*不符 0 条' "$out/older.log"
check "the older database is unchanged" test "$(sha "$data/db/Press1.mdb")" = "$before"
check "the operator backs it up" as_op quarnel --backup

step "bad input: a data folder the group may not write, a timer masked by hand"
chown root:root "$data"
chmod 0755 "$data"
lab_set=$(owner /var/lib/quarnel)
ln -s /dev/null "$root/etc/systemd/system/quarnel-backup.timer"
in_root apt-get install --reinstall -y -qq "$deb2_in" >"$out/locked.log" 2>&1 || { cat "$out/locked.log"; die "the reinstall failed"; }
grep '^quarnel' "$out/locked.log" || true
check "says the data folder is not writable and leaves it" grep -q 'is not writable for the group quarnel: left as it is' "$out/locked.log"
check "the folder's owner and mode are the lab's" test "$(owner /var/lib/quarnel)" = "$lab_set"
check "says the masked timer stays masked" grep -q 'quarnel-backup.timer is masked on this machine: left masked' "$out/locked.log"
check "the mask is still there" test "$(readlink "$root/etc/systemd/system/quarnel-backup.timer")" = /dev/null
rm -f "$root/etc/systemd/system/quarnel-backup.timer"
chown "0:$qgid" "$data"
chmod 2770 "$data"

step "a lab that built from source moves over"
src="$root/home/op1/quarnel/build/runtime"
mkdir -p "$src/db" "$src/bak" "$src/Export"
cp "$root/usr/lib/quarnel/quarnel" "$root/usr/lib/quarnel/vux_dll.so" "$root/usr/lib/quarnel/vuxsim" "$src/"
cp "$data/db/Press1.mdb" "$src/db/"
cp "$root/usr/share/quarnel/template/"{sha.js,DBLink.udl,DBEPTLink.udl,ExpResult.mdb} "$src/"
cp "$data/Acsparm.sys" "$data/vuxsetup.ini" "$src/"
ln -s /dev/ttyUSB0 "$src/Com3"
in_root quarnel-import-folder /home/op1/quarnel/build/runtime >"$out/import.log" 2>&1 && rc=0 || rc=$?
cat "$out/import.log"
check "quarnel-import-folder" test "$rc" = 0
check "the earlier data folder is kept aside" test -n "$(find "$root/var/lib" -maxdepth 1 -name 'quarnel.before-import-*')"
check "the database came over" test "$(sha "$data/db/Press1.mdb")" = "$(sha "$src/db/Press1.mdb")"
check "the port link came over as a link" test "$(readlink "$data/Com3")" = /dev/ttyUSB0
check "the programs did not" test ! -e "$data/quarnel" -a ! -e "$data/vux_dll.so"
check "the operator works on it" as_op quarnel --verify

step "remove"
before=$(sha "$data/db/Press1.mdb")
in_root apt-get remove -y -qq quarnel >"$out/remove.log" 2>&1 || { cat "$out/remove.log"; die "the removal failed"; }
grep '^quarnel' "$out/remove.log" || true
check "the programs are gone" test ! -e "$root/usr/lib/quarnel/quarnel" -a ! -e "$root/usr/bin/quarnel"
check "the data folder is kept" test "$(sha "$data/db/Press1.mdb")" = "$before" -a -d "$data/bak"
check "the group is kept" in_root getent group quarnel

step "purge"
in_root apt-get purge -y -qq quarnel >"$out/purge.log" 2>&1 || { cat "$out/purge.log"; die "the purge failed"; }
grep '^quarnel' "$out/purge.log" || true
check "the data folder is deleted" test ! -e "$data"
check "the settings are deleted" test ! -e "$root/etc/default/quarnel"
check "no unit of ours is left enabled" test -z "$(find "$root/etc/systemd/system" -name 'quarnel*')"
gone() { ! in_root dpkg-query -W quarnel >/dev/null 2>&1; }
check "the package is gone" gone

echo "package-check: $(($(date +%s) - started)) s; pictures and logs in $out"
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
