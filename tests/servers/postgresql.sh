#!/usr/bin/env bash
# A private PostgreSQL server for the tests: its own data folder, socket folder and port on 127.0.0.1.
#   postgresql.sh start DIR   starts it (a fresh data folder each time) and prints the environment
#                             lines the tests read (TIRVASSO_TEST_PG_*), to be eval'ed
#   postgresql.sh stop DIR    stops it by the pid in its pid file and waits until it is gone
#   postgresql.sh resume DIR  starts it again on the data folder, port and login it had (after a
#                             kill), so a test can look at what a crash left behind
# With TIRVASSO_TEST_TLS_DIR (tests/servers/certificates.sh) the server speaks TLS too, with the
# certificate for 127.0.0.1 (server.pem); the other two pairs lie beside it (tls/otherhost.*,
# tls/selfsigned.*), so that a test can switch to them with ALTER SYSTEM and pg_reload_conf().
# PostgreSQL refuses to run as root: under root (as CI runs) the server runs as "nobody", and the
# folders above DIR let only that user's group through (no listing), so nothing else of the
# state folder opens to other users.
set -euo pipefail
# shellcheck source=server-common.sh
source "$(dirname "${BASH_SOURCE[0]}")/server-common.sh"
command=${1:?start, stop or resume}
dir=${2:?folder for the server}
pid_file=$dir/postgresql.pid

stop() { stop_by_pid_file "$pid_file" 300; }

# Debian keeps the server programs out of PATH, one folder per major version.
find_bin() {
  local candidate
  for candidate in $(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V -r) \
    "$(dirname "$(command -v initdb 2>/dev/null || echo /nonexistent/initdb)")"; do
    if [[ -x "$candidate/initdb" && -x "$candidate/postgres" && -x "$candidate/pg_isready" ]]; then
      echo "$candidate"
      return 0
    fi
  done
  echo "no PostgreSQL server programs found (package postgresql)" >&2
  return 1
}

# Runs a command as the server's user: itself, or "nobody" under root.
as_server() {
  if [[ $(id -u) -eq 0 ]]; then
    setpriv --reuid=nobody --regid=nogroup --clear-groups -- "$@"
  else
    "$@"
  fi
}

# Starts the postmaster on DIR's data folder and port, and waits until it takes connections.
run_server() {
  as_server "$bin/postgres" -D "$dir/data" -p "$port" -k "$sockets" -c listen_addresses=127.0.0.1 \
    -c external_pid_file="$pid_file" -c max_connections=100 -c fsync=off \
    >>"$dir/server.log" 2>&1 &
  local server=$!
  # A postmaster that has ended will not answer: no need to wait for it.
  for _ in $(seq 1 900); do
    "$bin/pg_isready" -q -h "$sockets" -p "$port" && break
    kill -0 "$server" 2>/dev/null || break
    sleep 0.1
  done
  "$bin/pg_isready" -q -h "$sockets" -p "$port" || {
    echo "postgres does not answer (see $dir/server.log)" >&2
    return 1
  }
  # The postmaster's own pid, even if the pid file is late.
  for _ in $(seq 1 50); do [[ -s "$pid_file" ]] && break; sleep 0.1; done
}

# A killed postmaster leaves its backends behind until they notice it is gone; while one still
# holds the shared memory, a new postmaster refuses the data folder. They are what is left of the
# crashed server (their working folder is its data folder): ended as the crash would have.
end_leftovers() {
  local data link pid left
  data=$(cd "$dir/data" && pwd -P)
  for _ in $(seq 1 100); do
    left=0
    for link in /proc/[0-9]*/cwd; do
      [[ $(readlink "$link" 2>/dev/null) == "$data" ]] || continue
      pid=${link#/proc/}
      pid=${pid%/cwd}
      kill -KILL "$pid" 2>/dev/null || true
      left=1
    done
    [[ $left -eq 0 ]] && return 0
    sleep 0.1
  done
  echo "processes of the killed server stay in $data" >&2
  return 1
}

case "$command" in
  stop)
    stop
    remove_socket_folder "$dir"
    ;;
  resume)
    stop
    bin=$(find_bin)
    end_leftovers
    port=$(cat "$dir/port")
    sockets=$(socket_folder "$dir" 20)
    cd "$dir"
    run_server
    ;;
  start)
    stop
    remove_socket_folder "$dir"
    bin=$(find_bin)
    rm -rf "$dir"
    mkdir -p "$dir/data"
    # ".s.PGSQL.<port>.lock": up to 20 bytes
    sockets=$(socket_folder "$dir" 20)
    if [[ $(id -u) -eq 0 ]]; then
      parent=$(dirname "$dir")
      chgrp nogroup "$parent"
      chmod 710 "$parent"
      chown -R nobody:nogroup "$dir"
      chown nobody:nogroup "$sockets"
    fi
    chmod 700 "$dir" "$sockets"
    password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
    # The superuser reaches the server through its socket only, in a folder no other user can
    # open; over TCP every login needs its password.
    cd "$dir"
    as_server "$bin/initdb" -D "$dir/data" -U postgres --auth-local=trust --auth-host=scram-sha-256 \
      -E UTF8 --locale=C.UTF-8 >"$dir/install.log" 2>&1
    if [[ -n "${TIRVASSO_TEST_TLS_DIR:-}" && -s "$TIRVASSO_TEST_TLS_DIR/server.pem" ]]; then
      # The server reads its key only when it is its own user's and no one else's.
      mkdir -p "$dir/tls"
      for pair in server otherhost selfsigned; do
        cp "$TIRVASSO_TEST_TLS_DIR/$pair.pem" "$TIRVASSO_TEST_TLS_DIR/$pair.key" "$dir/tls/"
      done
      chmod 700 "$dir/tls"
      chmod 600 "$dir"/tls/*.key
      [[ $(id -u) -eq 0 ]] && chown -R nobody:nogroup "$dir/tls"
      # In the configuration file rather than on the command line, which ALTER SYSTEM could not override.
      printf "ssl = on\nssl_cert_file = '%s'\nssl_key_file = '%s'\n" "$dir/tls/server.pem" "$dir/tls/server.key" \
        >>"$dir/data/postgresql.conf"
    fi
    port=$(free_port)
    echo "$port" >"$dir/port"
    : >"$dir/server.log"
    [[ $(id -u) -eq 0 ]] && chown nobody:nogroup "$dir/server.log" "$dir/port"
    run_server
    # A role of the tests' own with a password made for this run only.
    psql -q -X -v ON_ERROR_STOP=1 -h "$sockets" -p "$port" -U postgres -d postgres \
      -c "CREATE ROLE tirvasso_test LOGIN SUPERUSER PASSWORD '$password'" >/dev/null
    echo "export TIRVASSO_TEST_PG_HOST=127.0.0.1"
    echo "export TIRVASSO_TEST_PG_PORT=$port"
    echo "export TIRVASSO_TEST_PG_USER=tirvasso_test"
    echo "export TIRVASSO_TEST_PG_PASSWORD=$password"
    echo "export TIRVASSO_TEST_PG_SOCKET_DIR=$sockets"
    if [[ -d "$dir/tls" ]]; then echo "export TIRVASSO_TEST_PG_TLS_DIR=$dir/tls"; fi
    ;;
  *) echo "usage: $0 start|stop|resume DIR" >&2; exit 2 ;;
esac
