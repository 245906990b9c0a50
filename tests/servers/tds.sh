#!/usr/bin/env bash
# The TDS test server (tds/tds_server.py): SQL Server's protocol over SQLite files, on 127.0.0.1.
#   tds.sh start DIR   starts it (fresh databases each time) and prints the environment lines the
#                      tests read (TIRVASSO_TEST_SQLSERVER_*), to be eval'ed
#   tds.sh stop DIR    stops it by the pid in its pid file and waits until it is gone
#   tds.sh resume DIR  starts it again on the databases, port and password it had (after a kill),
#                      so a test can look at what a crash left behind
set -euo pipefail
# shellcheck source=server-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/server-common.sh"
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
command=${1:?start or stop}
dir=${2:?folder for the server}
pid_file=$dir/tds.pid

stop() { stop_by_pid_file "$pid_file" 100; }

run_server() {
  rm -f "$dir/ready"
  # Debian's own Python, which has python3-gssapi for the Kerberos logins.
  kerberos=()
  [[ -n "${TIRVASSO_TEST_KERBEROS_PRINCIPAL:-}" ]] && kerberos=(--kerberos-user "$TIRVASSO_TEST_KERBEROS_PRINCIPAL")
  # TIRVASSO_TEST_TDS_OPTIONS adds server options: TLS inside PRELOGIN with a certificate of
  # TIRVASSO_TEST_TLS_DIR (--tls-cert FILE --tls-key FILE), or --tls-decline. Without them it
  # declines encryption, as the attention watcher reads the plain socket.
  # shellcheck disable=SC2086
  /usr/bin/python3 "$here/tds/tds_server.py" --root "$dir/data" --port "$port" --login tirvasso_test \
    --password-file "$dir/password" --ready-file "$dir/ready" --instance TIRVASSO "${kerberos[@]}" \
    ${TIRVASSO_TEST_TDS_OPTIONS:-} >>"$dir/server.log" 2>&1 &
  echo $! >"$pid_file"
  for _ in $(seq 1 100); do
    [[ -f "$dir/ready" ]] && break
    sleep 0.05
  done
  [[ -f "$dir/ready" ]] || { cat "$dir/server.log" >&2; exit 1; }
}

case "$command" in
  stop) stop ;;
  resume)
    stop
    port=$(cat "$dir/port")
    run_server
    ;;
  start)
    stop
    rm -rf "$dir/data"
    mkdir -p "$dir/data"
    chmod 700 "$dir"
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    (umask 077 && printf '%s\n' "$password" >"$dir/password")
    port=$(free_port)
    echo "$port" >"$dir/port"
    : >"$dir/server.log"
    run_server
    echo "export TIRVASSO_TEST_SQLSERVER_HOST=127.0.0.1"
    echo "export TIRVASSO_TEST_SQLSERVER_PORT=$port"
    echo "export TIRVASSO_TEST_SQLSERVER_USER=tirvasso_test"
    echo "export TIRVASSO_TEST_SQLSERVER_PASSWORD=$password"
    echo "export TIRVASSO_TEST_SQLSERVER_DATA=$dir/data"
    # The same server as HOST\INSTANCE, found through its SQL Server Browser answer on UDP 1434
    # of a loopback address of its own (empty when no address was free).
    instance_host=$(cut -d' ' -f2 "$dir/ready")
    [[ -n "$instance_host" ]] && echo "export TIRVASSO_TEST_SQLSERVER_INSTANCE='$instance_host\\TIRVASSO'"
    ;;
  *) echo "usage: $0 start|stop|resume DIR" >&2; exit 2 ;;
esac
