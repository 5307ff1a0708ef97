#!/usr/bin/env bash
# The records server under load, outside CI: a PostgreSQL server of its own on loopback (as the
# "postgres" account when run as root; fsync on, as a lab's server runs), then
#   1. 8 workstation processes, each storing a test with 600 curve points every 2 s, for 5 minutes;
#   2. two processes racing to create the same sample, 100 rounds;
#   3. one workstation on a SQLite file, for the figure beside the server's;
#   4. the migration of the benchmarks' three-year database, with --verify before and after.
#
#   bench/run-server-load.sh [SECONDS] [WORKSTATIONS]   (default 300 and 8); SKIP_MIGRATION=1 leaves out 4;
#   BENCH_BUILD_DIR (default <repo>/build-bench); QUARNEL_BENCH_DB_SPECIMENS as for bench_db.
set -euo pipefail

repo=$(cd "$(dirname "$0")/.." && pwd)
build=${BENCH_BUILD_DIR:-$repo/build-bench}
secs=${1:-300}
workstations=${2:-8}

if [[ ! -f $build/build.ninja ]]; then
    cmake -S "$repo" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUARNEL_BENCH=ON -DQUARNEL_TESTS=OFF >/dev/null
fi
ninja -C "$build" -j2 server_load quarnel >/dev/null

bin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
dir=$(mktemp -d /tmp/quarnel-pgbench-XXXXXX)
as=()
if [[ $(id -u) -eq 0 ]]; then
    chown postgres "$dir"
    as=(runuser -u postgres --)
fi
port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
echo "$password" > "$dir/pw"
chmod 600 "$dir/pw"
[[ ${#as[@]} -gt 0 ]] && chown postgres "$dir/pw"
"${as[@]}" "$bin/initdb" -D "$dir/data" -U postgres -A scram-sha-256 --pwfile="$dir/pw" -E UTF8 --locale=C.UTF-8 \
    --no-instructions >/dev/null
"${as[@]}" "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w \
    -o "-p $port -k $dir -c listen_addresses=127.0.0.1 -c max_connections=60" start >/dev/null
stop() { "${as[@]}" "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true; rm -rf "$dir"; }
trap stop EXIT

export PGPASSFILE=$dir/pgpass
echo "127.0.0.1:$port:*:*:$password" > "$PGPASSFILE"
chmod 600 "$PGPASSFILE"
url=postgresql://postgres@127.0.0.1:$port/quarnel
"$build/runtime/quarnel" --create-database "$url"

echo "== load: $workstations workstations, one test every 2 s each, $secs s"
"$build/bench/db/server_load" --url "$url" --workstations "$workstations" --seconds "$secs"
echo "== race"
"$build/bench/db/server_load" --race "$url" --rounds 100
echo "== one workstation on a SQLite file"
rm -f "$dir/single.mdb"
"$build/bench/db/server_load" --file "$dir/single.mdb" --stores 150

if [[ -z ${SKIP_MIGRATION:-} ]]; then
    echo "== migration of the three-year database"
    db=$("$build/bench/db/server_load" --bench-db | tail -1)
    ls -l "$db"
    "$build/runtime/quarnel" --verify "$db" | tail -1
    target=postgresql://postgres@127.0.0.1:$port/migrated
    "$build/runtime/quarnel" --create-database "$target"
    /usr/bin/time -f "migration: %e s wall, %M KB" "$build/runtime/quarnel" --migrate "$target" "$db" | tail -1
    "$build/runtime/quarnel" --verify "$target" | tail -1
fi
