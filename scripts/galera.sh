#!/usr/bin/env bash
# A private 3-node MariaDB Galera cluster on loopback ports, for tests and
# benchmarks (each node its own datadir under DIR; rsync state transfer).
#   galera.sh start DIR PASSWORD [OWNER]
#                               starts the cluster, prints the three client
#                               ports; with the pid of an OWNER process the
#                               servers end with it
#   galera.sh stop DIR          stops every node
#   galera.sh kill DIR N        ends node N (1 to 3) at once, as a crash would
#   galera.sh pause DIR N       stops node N answering (SIGSTOP)
#   galera.sh resume DIR N      lets it go on (SIGCONT)
#   galera.sh restart DIR N     starts node N again, which rejoins the cluster
# Exit 77 when the server or the Galera provider is not installed. Nothing
# but 127.0.0.1 is used, and the firewall is never touched.
set -euo pipefail
cmd=${1:-}; dir=${2:-}
[ -n "$cmd" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop|kill|pause|resume DIR ..." >&2; exit 2; }
server=${KELP_MARIADBD:-$(command -v mariadbd || ls /usr/sbin/mariadbd 2>/dev/null || true)}
[ -x "$server" ] || server=""
installer=$(command -v mariadb-install-db || true)
client=$(command -v mariadb || true)
provider=${KELP_GALERA_PROVIDER:-}
[ -n "$provider" ] || for p in /usr/lib/galera/libgalera_smm.so /usr/lib/libgalera_smm.so; do
  [ -f "$p" ] && { provider=$p; break; }
done

node_pid() { cat "$dir/n$1/pid" 2>/dev/null || true; }
case "$cmd" in
  kill|pause|resume)
    n=${3:?node}
    pid=$(node_pid "$n")
    [ -n "$pid" ] || exit 1
    case "$cmd" in kill) kill -9 "$pid" ;; pause) kill -STOP "$pid" ;; resume) kill -CONT "$pid" ;; esac
    exit 0 ;;
  stop)
    for n in 3 2 1; do
      pid=$(node_pid "$n")
      [ -n "$pid" ] || continue
      kill -CONT "$pid" 2>/dev/null || true
      kill "$pid" 2>/dev/null || true
    done
    for n in 1 2 3; do
      pid=$(node_pid "$n")
      [ -n "$pid" ] || continue
      for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
      kill -9 "$pid" 2>/dev/null || true
    done
    exit 0 ;;
  start|restart) ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac

start_node() {
  local n=$1; shift
  local d="$dir/n$n"
  # Short failure detection, so a stopped member leaves the group in seconds.
  local options="gmcast.listen_addr=tcp://127.0.0.1:$(cat "$d/group");ist.recv_addr=127.0.0.1:$(cat "$d/ist")"
  options="$options;evs.keepalive_period=PT0.5S;evs.inactive_check_period=PT0.5S;evs.suspect_timeout=PT2S"
  options="$options;evs.inactive_timeout=PT3S;evs.install_timeout=PT3S"
  "$server" --no-defaults "${userarg[@]}" --datadir="$d/data" --tmpdir="$d/tmp" --socket="$d/sock" \
    --port="$(cat "$d/client")" --bind-address=127.0.0.1 --pid-file="$d/server.pid" --log-error="$d/error.log" \
    --skip-name-resolve --innodb-buffer-pool-size=64M --binlog-format=ROW --default-storage-engine=InnoDB \
    --innodb-autoinc-lock-mode=2 --wsrep-on=ON --wsrep-provider="$provider" \
    --wsrep-cluster-address="gcomm://$addresses" --wsrep-cluster-name=kelp_test \
    --wsrep-node-address="127.0.0.1:$(cat "$d/group")" --wsrep-node-name="n$n" --wsrep-sst-method=rsync \
    --wsrep-provider-options="$options" --wsrep-sst-receive-address="127.0.0.1:$(cat "$d/sst")" \
    --max-allowed-packet=64M "$@" >/dev/null 2>&1 &
  echo $! >"$d/pid"
}

# Waits until node n answers with the password (or, before it is set, without).
wait_node() {
  local d="$dir/n$1"
  for _ in $(seq 1200); do
    "$client" --no-defaults -uroot --socket="$d/sock" -p"$password" -e 'select 1' >/dev/null 2>&1 && return 0
    [ "${2:-}" = first ] && "$client" --no-defaults -uroot --socket="$d/sock" -e 'select 1' >/dev/null 2>&1 && return 0
    kill -0 "$(node_pid "$1")" 2>/dev/null || break
    sleep 0.1
  done
  echo "node $1 did not start, see $d/error.log" >&2
  return 1
}

[ -n "$server" ] && [ -n "$installer" ] && [ -n "$client" ] && [ -n "$provider" ] && command -v rsync >/dev/null || exit 77
# As root the servers run as mysql: the rsync transfer's daemon drops its rights.
userarg=()
if [ "$(id -u)" -eq 0 ]; then
  id mysql >/dev/null 2>&1 || exit 77
  userarg=(--user=mysql)
fi
password=${3:?password}
owner=${4:-}
if [ "$cmd" = restart ]; then
  n=$password
  password=${4:?password}
  addresses=""
  for k in 1 2 3; do addresses="$addresses${addresses:+,}127.0.0.1:$(cat "$dir/n$k/group")"; done
  start_node "$n"
  wait_node "$n"
  exit 0
fi
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'; }
mkdir -p "$dir"
chmod 755 "$dir"
addresses=""
for n in 1 2 3; do
  d="$dir/n$n"
  mkdir -p "$d/data" "$d/tmp"
  for k in client group ist sst; do free_port >"$d/$k"; done
  addresses="$addresses${addresses:+,}127.0.0.1:$(cat "$d/group")"
  [ "${#userarg[@]}" -gt 0 ] && chown -R mysql:mysql "$d"
  "$installer" --no-defaults "${userarg[@]}" --datadir="$d/data" --tmpdir="$d/tmp" \
    --auth-root-authentication-method=normal --skip-test-db >"$d/install.log" 2>&1 ||
    { echo "installing node $n failed (the servers' user must reach $dir):" >&2; tail -3 "$d/install.log" >&2; exit 1; }
done

start_node 1 --wsrep-new-cluster
if [ -n "$owner" ]; then
  (while kill -0 "$owner" 2>/dev/null && [ -d "$dir" ]; do sleep 1; done
   for n in 1 2 3; do p=$(node_pid $n); [ -n "$p" ] && kill -CONT "$p" 2>/dev/null; [ -n "$p" ] && kill "$p" 2>/dev/null; done
  ) </dev/null >/dev/null 2>&1 &
fi
wait_node 1 first
sql="ALTER USER 'root'@'localhost' IDENTIFIED BY '$password'; CREATE USER IF NOT EXISTS 'root'@'127.0.0.1'; ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '$password'; GRANT ALL ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION; FLUSH PRIVILEGES;"
"$client" --no-defaults -uroot --socket="$dir/n1/sock" -e "$sql" >>"$dir/n1/install.log" 2>&1
start_node 2
wait_node 2
start_node 3
wait_node 3
for _ in $(seq 600); do
  size=$("$client" --no-defaults -N -B -uroot -p"$password" --socket="$dir/n1/sock" \
    -e "SHOW STATUS LIKE 'wsrep_cluster_size'" 2>/dev/null | awk '{print $2}')
  [ "$size" = 3 ] && break
  sleep 0.1
done
[ "$size" = 3 ] || { echo "the cluster did not reach 3 nodes" >&2; exit 1; }
echo "$(cat "$dir/n1/client") $(cat "$dir/n2/client") $(cat "$dir/n3/client")"
