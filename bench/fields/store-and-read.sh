#!/usr/bin/env bash
# Stores a 256 MiB file into a record and reads it back, with MariaDB and with SQLite, through
# tirvasso-cli (insert, save), and reads it with the mariadb client for comparison. Peak memory
# and time come from /usr/bin/time -v (Debian package "time").
#   bench/fields/store-and-read.sh [SIZE_MIB]
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
size_mib=${1:-256}
cmake --build "$build" --target tirvasso-cli >/dev/null
cli=$build/cli/tirvasso-cli
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TIRVASSO_REGISTRY=$work/registry.ini

# A JPEG head so the content is named .jpg when read back, random bytes after it.
{ printf '\xff\xd8\xff\xe0'; head -c $((size_mib * 1024 * 1024 - 4)) /dev/urandom; } > "$work/big.jpg"

measure() {  # label command...
  local label=$1
  shift
  /usr/bin/time -v "$@" > /dev/null 2> "$work/time.txt" || { cat "$work/time.txt"; return 1; }
  local peak wall
  peak=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$work/time.txt")
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$work/time.txt")
  printf '| %s | %s | %s MiB |\n' "$label" "$wall" "$peak"
}

echo "| ${size_mib} MiB value | time (m:ss) | peak memory |"
echo "|---|---|---|"

sqlite3 "$work/bench.db" "CREATE TABLE media (id INTEGER PRIMARY KEY, content BLOB);"
sqlite=(--kind sqlite --server "$work/bench.db" --database main --table media --column content)
measure "SQLite: insert" "$cli" "${sqlite[@]}" insert "$work/big.jpg"
measure "SQLite: save" "$cli" "${sqlite[@]}" save --position 1 --out "$work/sqlite-out.jpg"
cmp "$work/big.jpg" "$work/sqlite-out.jpg"

run_mariadb() {
  mariadb --no-defaults --socket="$TIRVASSO_TEST_MYSQL_SOCKET" -uroot -e \
    "DROP DATABASE IF EXISTS bench_fields; CREATE DATABASE bench_fields;
     CREATE TABLE bench_fields.media (id INT AUTO_INCREMENT PRIMARY KEY, content LONGBLOB);"
  export TIRVASSO_PASSWORD=$TIRVASSO_TEST_MYSQL_PASSWORD
  local mysql=(--kind mysql --server "127.0.0.1:$TIRVASSO_TEST_MYSQL_PORT" --login "$TIRVASSO_TEST_MYSQL_USER"
               --database bench_fields --table media --column content)
  measure "MariaDB: insert" "$cli" "${mysql[@]}" insert "$work/big.jpg"
  measure "MariaDB: save" "$cli" "${mysql[@]}" save --position 1 --out "$work/mariadb-out.jpg"
  cmp "$work/big.jpg" "$work/mariadb-out.jpg"
  measure "mariadb --quick -N --raw -e \"SELECT content ...\" > file" sh -c \
    "mariadb --no-defaults --socket='$TIRVASSO_TEST_MYSQL_SOCKET' -uroot --max-allowed-packet=1G --quick -N --raw \
       -e 'SELECT content FROM bench_fields.media WHERE id = 1' > '$work/client-out.bin'"
}
export -f measure run_mariadb
export cli work
"$top/tests/servers/with-servers.sh" bash -c run_mariadb
