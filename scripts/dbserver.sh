#!/usr/bin/env bash
# A private MariaDB server for tests and benchmarks.
#   dbserver.sh start DIR PASSWORD [OWNER]
#                                    installs a datadir in DIR, starts the server on a
#                                    free loopback port and prints the port; with the
#                                    pid of an OWNER process the server ends with it
#   dbserver.sh stop DIR             stops the server started in DIR
#   dbserver.sh kill DIR             ends it at once, as a crash would
#   dbserver.sh restart DIR PASSWORD starts it again on the same datadir and port
# Exit 77 when no server binary is installed. KELP_DBSERVER_TRACE=FILE traces
# each run into FILE.PID; KELP_DBSERVER_ARGS adds options to the server's
# command line (a test's TLS certificate).
set -euo pipefail
[ -n "${KELP_DBSERVER_TRACE:-}" ] && exec 2>>"$KELP_DBSERVER_TRACE.$$" && set -x
cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR [PASSWORD]" >&2; exit 2; }
# KELP_MARIADBD names another server binary (a missing one shows the skip).
server=${KELP_MARIADBD:-$(command -v mariadbd || ls /usr/sbin/mariadbd 2>/dev/null || true)}
[ -x "$server" ] || server=""
installer=$(command -v mariadb-install-db || true)
client=$(command -v mariadb || true)

if [ "$cmd" = kill ]; then
  [ -f "$dir/pid" ] && kill -9 "$(cat "$dir/pid")" 2>/dev/null
  sleep 0.2
  exit 0
fi
if [ "$cmd" = stop ]; then
  [ -f "$dir/pid" ] || exit 0
  pid=$(cat "$dir/pid")
  kill "$pid" 2>/dev/null || true
  for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || exit 0; sleep 0.1; done
  kill -9 "$pid" 2>/dev/null || true
  exit 0
fi

[ -n "$server" ] && [ -n "$installer" ] && [ -n "$client" ] || exit 77
userarg=()
[ "$(id -u)" -eq 0 ] && userarg=(--user=root)
password=${3:?password}
if [ "$cmd" = start ]; then
  # Its own temporary folder: servers bootstrapping at once would clash in /tmp.
  mkdir -p "$dir/data" "$dir/tmp"
  "$installer" --no-defaults "${userarg[@]}" --datadir="$dir/data" --tmpdir="$dir/tmp" \
    --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1
  # A free port: ask the kernel for one, then let the server take it.
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  echo "$port" >"$dir/port"
else
  port=$(cat "$dir/port")
fi
"$server" --no-defaults "${userarg[@]}" --datadir="$dir/data" --tmpdir="$dir/tmp" --socket="$dir/sock" \
  --port="$port" --bind-address=127.0.0.1 --pid-file="$dir/server.pid" \
  --log-error="$dir/error.log" --skip-name-resolve --innodb-buffer-pool-size=64M \
  --local-infile=1 ${KELP_DBSERVER_ARGS:-} >/dev/null 2>&1 &
echo $! >"$dir/pid"
# A test that crashes never stops its server: a watcher does when the owner
# is gone (it leaves when the folder is removed).
owner=${4:-}
if [ "$cmd" = start ] && [ -n "$owner" ]; then
  (while kill -0 "$owner" 2>/dev/null && [ -d "$dir" ]; do sleep 1; done
   [ -f "$dir/pid" ] && kill "$(cat "$dir/pid")" 2>/dev/null) </dev/null >/dev/null 2>&1 &
fi
up=0
# A loaded machine (a whole suite in parallel) can take long to start it.
for _ in $(seq 1200); do
  [ -S "$dir/sock" ] && "$client" --no-defaults -uroot --socket="$dir/sock" ${password:+-p"$password"} \
    -e 'select 1' >/dev/null 2>&1 && { up=1; break; }
  # Before the password is set the socket login needs none.
  [ "$cmd" = start ] && [ -S "$dir/sock" ] && "$client" --no-defaults -uroot --socket="$dir/sock" \
    -e 'select 1' >/dev/null 2>&1 && { up=1; break; }
  sleep 0.05
done
[ "$up" = 1 ] || { echo "server did not start, see $dir/error.log" >&2; exit 1; }
if [ "$cmd" = restart ]; then echo "$port"; exit 0; fi
sql="ALTER USER 'root'@'localhost' IDENTIFIED BY '$password'; CREATE USER IF NOT EXISTS 'root'@'127.0.0.1'; ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$password'; GRANT ALL ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION; FLUSH PRIVILEGES;"
set_ok=0
for _ in $(seq 50); do
  "$client" --no-defaults -uroot --socket="$dir/sock" -e "$sql" >>"$dir/install.log" 2>&1 && { set_ok=1; break; }
  sleep 0.1
done
[ "$set_ok" = 1 ] || { echo "setting the root password failed:" >&2; tail -5 "$dir/install.log" >&2; exit 1; }
echo "$port"
