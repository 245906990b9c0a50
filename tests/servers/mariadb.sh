#!/usr/bin/env bash
# A private MariaDB server for the tests: its own data folder, socket and port on 127.0.0.1.
#   mariadb.sh start DIR   starts it (a fresh data folder each time) and prints the environment
#                          lines the tests read (TIRVASSO_TEST_MYSQL_*), to be eval'ed
#   mariadb.sh stop DIR    stops it by the pid in its pid file and waits until it is gone
#   mariadb.sh resume DIR  starts it again on the data folder and port it had (after a kill), so a
#                          test can look at what a crash left behind
# TLS: the certificate of TIRVASSO_TEST_TLS_DIR (certificates.sh) when set.
# TIRVASSO_TEST_MARIADB_OPTIONS, when set, adds server options (e.g. other TLS certificates).
set -euo pipefail
# shellcheck source=server-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/server-common.sh"
command=${1:?start or stop}
dir=${2:?folder for the server}
pid_file=$dir/mariadb.pid

stop() { stop_by_pid_file "$pid_file" 300; }
# The socket's folder is DIR unless that makes the path too long (see socket_folder).
socket_name=mariadb.sock
socket_path() { socket=$(socket_folder "$dir" ${#socket_name})/$socket_name; }


run_server() {
  local user tls=()
  user=$(id -un)
  # TLS with the run's certificate for 127.0.0.1 and localhost (certificates.sh), when there is one;
  # TIRVASSO_TEST_MARIADB_OPTIONS comes after it and may name other files.
  if [[ -n "${TIRVASSO_TEST_TLS_DIR:-}" && -f "$TIRVASSO_TEST_TLS_DIR/server.pem" ]]; then
    tls=(--ssl-cert="$TIRVASSO_TEST_TLS_DIR/server.pem" --ssl-key="$TIRVASSO_TEST_TLS_DIR/server.key")
  fi
  mariadbd --no-defaults --user="$user" --datadir="$dir/data" --bind-address=127.0.0.1 \
    --port="$port" --socket="$socket" --pid-file="$pid_file" --max-allowed-packet=1G \
    --character-set-server=utf8mb4 --collation-server=utf8mb4_general_ci \
    --skip-name-resolve "${tls[@]}" ${TIRVASSO_TEST_MARIADB_OPTIONS:-} >>"$dir/server.log" 2>&1 &
  local server=$!
  # Up to 90 s: a loaded machine (the whole suite at once, sanitizers) can take half a minute. A
  # server that has ended will not answer: no need to wait for it.
  for _ in $(seq 1 900); do
    mariadb-admin --no-defaults --socket="$socket" -uroot ping >/dev/null 2>&1 && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  mariadb-admin --no-defaults --socket="$socket" -uroot ping >/dev/null || {
    echo "mariadbd does not answer (see $dir/server.log)" >&2
    return 1
  }
}

case "$command" in
  stop)
    stop
    remove_socket_folder "$dir"
    ;;
  resume)
    stop
    socket_path
    port=$(cat "$dir/port")
    run_server
    ;;
  start)
    stop
    remove_socket_folder "$dir"
    rm -rf "$dir/data"
    mkdir -p "$dir/data"
    socket_path
    : >"$dir/server.log"
    user=$(id -un)
    mariadb-install-db --no-defaults --user="$user" --datadir="$dir/data" \
      --auth-root-authentication-method=normal --skip-test-db >"$dir/install.log" 2>&1
    port=$(free_port)
    echo "$port" >"$dir/port"
    run_server
    # A login of the tests' own with a password made for this run only.
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    mariadb --no-defaults --socket="$socket" -uroot <<SQL
CREATE USER 'tirvasso_test'@'127.0.0.1' IDENTIFIED BY '$password';
GRANT ALL PRIVILEGES ON *.* TO 'tirvasso_test'@'127.0.0.1' WITH GRANT OPTION;
FLUSH PRIVILEGES;
SQL
    echo "export TIRVASSO_TEST_MYSQL_HOST=127.0.0.1"
    echo "export TIRVASSO_TEST_MYSQL_PORT=$port"
    echo "export TIRVASSO_TEST_MYSQL_USER=tirvasso_test"
    echo "export TIRVASSO_TEST_MYSQL_PASSWORD=$password"
    echo "export TIRVASSO_TEST_MYSQL_SOCKET=$socket"
    ;;
  *) echo "usage: $0 start|stop|resume DIR" >&2; exit 2 ;;
esac
