#!/usr/bin/env bash
# The big tables of the scale benchmarks, made once and kept between runs (outside the source
# tree): a hundred million records take minutes to make, and a few GiB.
#
#   bench/scale-data.sh start          starts the kept MariaDB (making it the first time) and prints
#                                      the TIRVASSO_TEST_MYSQL_* lines to eval
#   bench/scale-data.sh mariadb N KIND makes table KIND_N in database bench (once)
#   bench/scale-data.sh sqlite N KIND  makes the SQLite file for KIND_N (once) and prints its path
#   bench/scale-data.sh stop           stops the kept MariaDB
#
# KIND is dense (ids 1..N) or gaps (ids 1 to 7 apart, scattered: a table whose records were
# deleted here and there). Each table holds an id and a 20-byte value.
# The folder is $TIRVASSO_BENCH_CACHE, else ~/.cache/tirvasso-bench.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache=${TIRVASSO_BENCH_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/tirvasso-bench}
server=$cache/mariadb
mkdir -p "$cache" "$server"

env_file=$server/environment
load_env() { [[ -f $env_file ]] && source "$env_file"; }
admin() { mariadb --no-defaults --socket="$TIRVASSO_TEST_MYSQL_SOCKET" -uroot "$@"; }

ids_sql() {  # N KIND -> a SELECT of N ids
  case "$2" in
    dense) echo "SELECT seq AS id FROM seq_1_to_$1" ;;
    # The n-th id is 4n plus a scrambled 0..3: ascending, in one statement and without a sort.
    gaps) echo "SELECT seq * 4 + (seq * 2654435761 >> 7) % 4 AS id FROM seq_1_to_$1" ;;
    *) echo "unknown kind $2" >&2; exit 2 ;;
  esac
}

case "${1:?start, stop, mariadb or sqlite}" in
  start)
    if [[ -f $env_file && -d $server/data ]]; then
      "$top/tests/servers/mariadb.sh" resume "$server" >/dev/null
    else
      "$top/tests/servers/mariadb.sh" start "$server" >"$env_file"
    fi
    load_env
    admin -e "CREATE DATABASE IF NOT EXISTS bench"
    cat "$env_file"
    ;;
  stop)
    "$top/tests/servers/mariadb.sh" stop "$server"
    ;;
  mariadb)
    count=${2:?N} kind=${3:?KIND}
    load_env
    table=${kind}_$count
    if [[ -z $(admin -N bench -e "SHOW TABLES LIKE '$table'") ]]; then
      echo "making $table in MariaDB (once; kept in $server)" >&2
      # Made under another name and renamed when whole: a run stopped halfway leaves no table
      # that looks made.
      admin bench -e "DROP TABLE IF EXISTS making; CREATE TABLE making (id BIGINT PRIMARY KEY, content VARBINARY(64));
                      INSERT INTO making SELECT id, UNHEX(CONCAT('FFD8FFE0', MD5(id))) FROM ($(ids_sql "$count" "$kind")) ids;
                      RENAME TABLE making TO $table;"
    fi
    echo "$table"
    ;;
  sqlite)
    count=${2:?N} kind=${3:?KIND}
    file=$cache/sqlite-${kind}_$count.db
    if [[ ! -f $file ]]; then
      echo "making $file (once)" >&2
      step='1'
      [[ $kind == gaps ]] && step='1 + abs(random()) % 7'
      rm -f "$file.making"
      sqlite3 "$file.making" "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;
        CREATE TABLE t (id INTEGER PRIMARY KEY, content BLOB);
        WITH RECURSIVE n(i, id) AS (SELECT 1, 1 UNION ALL SELECT i + 1, id + $step FROM n WHERE i < $count)
        INSERT INTO t SELECT id, randomblob(20) FROM n;" >/dev/null
      mv "$file.making" "$file"
    fi
    echo "$file"
    ;;
  *) echo "usage: see the head of $0" >&2; exit 2 ;;
esac
