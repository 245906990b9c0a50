#!/usr/bin/env bash
# Tirvasso beside the databases' own clients, in one run: each piece of work is done by a
# tirvasso-cli process and by its peer, interleaved, and the medians of the runs are compared.
# Whole processes are measured (start, connect, work, exit): the wall time and the peak resident
# size from /usr/bin/time (Debian package "time"). A private MariaDB is started for the run with
# tests/servers/mariadb.sh (max_allowed_packet 1 GiB, the server's own ceiling).
#
#   bench/side-by-side.sh [--quick] [--runs N] [--open LIST] [--save LIST] [--store LIST]
#                         [--sqlite LIST]
#
#   --open LIST    record counts to open, MariaDB         (default 20000,200000)
#                  tirvasso-cli count (connect, open the table as the viewer does: its record
#                  keys) against mariadb -N -e "SELECT id FROM t" (connect, list the keys), and
#                  tirvasso-cli save --position 1 of a 20-byte value (the same, then one small
#                  value read and saved) against the same listing followed by that value, written
#                  to a file and synced
#   --save LIST    MiB of one value to save, MariaDB      (default 16,64,256,1023)
#                  tirvasso-cli save against mariadb --quick -N --raw -e "SELECT content ..." > file
#   --store LIST   MiB of one value to store, MariaDB     (default 256)
#                  tirvasso-cli insert against INSERT ... VALUES (LOAD_FILE(...))
#   --export LIST  values of 64 KiB to export, MariaDB    (default 2000)
#                  tirvasso-cli export against the C peer's one SELECT and a file a value
#   --sqlite LIST  MiB of one value, SQLite               (default 256)
#                  tirvasso-cli save and insert against the sqlite3 shell's writefile() and readfile()
#   A saved file is put on disk before the command ends (it survives a crash whole); a peer's saved
#   file is put on disk too (coreutils "sync FILE" after it), so both do the same work.
#   --runs N       runs of each pair, at least 3          (default 3); the open rows, whose
#                  processes last a few hundredths of a second and swing by a few milliseconds
#                  with the machine, run ten times as many, so that their medians settle
#   --pg-open LIST   record counts to open, PostgreSQL    (default 20000,200000,2000000)
#                  tirvasso-cli count against psql -c "COPY (SELECT id FROM t) TO STDOUT"
#   --pg-save LIST   MiB of one value to save, PostgreSQL (default 16,256,1023), once from a bytea
#                  column against psql's \copy (SELECT content ...) TO file (FORMAT binary), once
#                  from a large object against \lo_export; each saved file synced
#   --pg-store LIST  MiB of one value to store, PostgreSQL (default 256): into a bytea column
#                  against a client-side \copy ... FROM file (FORMAT binary), into an oid column
#                  (a large object) against \lo_import
#   --quick        --open 20000 --save 16 --store 16 --sqlite 16, and the same on PostgreSQL
#   An empty LIST ("") leaves that part out.
#
# Each row runs the program against the fastest peer for it: the client a user would run, and for
# MariaDB a bare C client doing the same work (bench/peers, built by bench/peers/build.sh).
# Ratios are Tirvasso's time over the peer's: under 1.0 Tirvasso is the faster; "ratio" is against
# the faster of the two peers, the last column against the user's client.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}

open_counts=20000,200000
save_sizes=16,64,256,1023
store_sizes=256
export_counts=2000
sqlite_sizes=256
runs=3
pg_open=20000,200000,2000000
pg_save=16,256,1023
pg_store=256
while (($#)); do
  case "$1" in
    --quick) open_counts=20000 save_sizes=16 store_sizes=16 export_counts=200 sqlite_sizes=16 pg_open=20000 pg_save=16 pg_store=16 ;;
    --export) export_counts=${2-}; shift ;;
    --pg-open) pg_open=${2-}; shift ;;
    --pg-save) pg_save=${2-}; shift ;;
    --pg-store) pg_store=${2-}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --open) open_counts=${2-}; shift ;;
    --save) save_sizes=${2-}; shift ;;
    --store) store_sizes=${2-}; shift ;;
    --sqlite) sqlite_sizes=${2-}; shift ;;
    -h|--help) sed -n '2,/^set -/p' "${BASH_SOURCE[0]}" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
((runs >= 3)) || { echo "--runs: at least 3" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

cmake --build "$build" --target tirvasso-cli >/dev/null
cli=$build/cli/tirvasso-cli
peers=$("$top/bench/peers/build.sh" "$build/bench/peers")
work=$(mktemp -d)
server=$work/mariadb
cleanup() {
  "$top/tests/servers/mariadb.sh" stop "$server" >/dev/null 2>&1 || true
  "$top/tests/servers/postgresql.sh" stop "$work/postgresql" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT
export TIRVASSO_REGISTRY=$work/registry.ini

split() { tr ',' ' ' <<<"$1"; }

# One whole process: its wall time in seconds and its peak resident size in MiB, as "S MIB".
# The command's own output goes to $work/out.txt (a peer's "> file" is part of its command).
measure() {
  local start end
  start=$EPOCHREALTIME
  if ! /usr/bin/time -f '%M' -o "$work/rss.txt" "$@" >"$work/out.txt" 2>"$work/err.txt"; then
    echo "failed: $*" >&2
    cat "$work/err.txt" >&2
    return 1
  fi
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v k="$(tail -n 1 "$work/rss.txt")" 'BEGIN { printf "%.4f %.1f\n", e - s, k / 1024 }'
}

median() { tr ' ' '\n' <<<"$*" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

echo "| work | Tirvasso (s) | peak MiB | fastest peer | peer (s) | peak MiB | ratio | client a user runs | ratio |"
echo "|---|---|---|---|---|---|---|---|---|"

# Runs a pair `runs` times (or PAIR_RUNS, when set), in turns (the peer first every other run), and
# prints the row.
#   pair LABEL PEER_NAME PREPARE TIRVASSO_FUNCTION PEER_FUNCTION [FAST_NAME FAST_FUNCTION]
# PREPARE runs untimed before each command (for example to take away what the last one stored).
# PEER is the client a user would run; FAST, when given, a bare C client doing the same work
# (bench/peers). The row's ratio is against the faster of the two, and the last column against
# the user's client.
pair() {
  local label=$1 peer=$2 prepare=$3 ours=$4 theirs=$5 fast_name=${6-} fast=${7-} times=${PAIR_RUNS:-$runs}
  local ours_t=() ours_m=() theirs_t=() theirs_m=() fast_t=() fast_m=() r t m sides
  for ((r = 0; r < times; r++)); do
    sides=$( ((r % 2)) && echo "theirs ours" || echo "ours theirs")
    [[ -n $fast ]] && sides=$( ((r % 2)) && echo "fast theirs ours" || echo "ours theirs fast")
    for side in $sides; do
      $prepare
      local result
      case $side in
        ours) result=$($ours) || exit 1 ;;
        theirs) result=$($theirs) || exit 1 ;;
        fast) result=$($fast) || exit 1 ;;
      esac
      read -r t m <<<"$result"
      case $side in
        ours) ours_t+=("$t") ours_m+=("$m") ;;
        theirs) theirs_t+=("$t") theirs_m+=("$m") ;;
        fast) fast_t+=("$t") fast_m+=("$m") ;;
      esac
    done
  done
  local a b bm name=$peer user_ratio
  a=$(median "${ours_t[*]}")
  b=$(median "${theirs_t[*]}")
  bm=$(median "${theirs_m[*]}")
  user_ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
  if [[ -n $fast ]]; then
    local c
    c=$(median "${fast_t[*]}")
    if awk -v b="$b" -v c="$c" 'BEGIN { exit !(c < b) }'; then
      b=$c bm=$(median "${fast_m[*]}") name=$fast_name
    fi
  fi
  printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' "$label" "$a" "$(median "${ours_m[*]}")" "$name" "$b" "$bm" \
    "$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')" "$peer" "$user_ratio"
}
nothing() { :; }

# Export: COUNT values of 64 KiB, each to a file, against the C peer's one SELECT (no client a
# user runs writes a file a record; the peer stands in that column too).
export_rows() {
  local count
  for count in $(split "$export_counts"); do
    admin bench -e "DROP TABLE IF EXISTS media; CREATE TABLE media (id INT PRIMARY KEY, content LONGBLOB);
                    INSERT INTO media SELECT seq, CONCAT(UNHEX('FFD8FFE0'), RANDOM_BYTES(1020), REPEAT('x', 64 * 1024 - 1024)) FROM seq_1_to_$count;"
    export_prepare() { rm -rf "$work/export" && mkdir -p "$work/export"; }
    export_ours() { measure "${tirvasso_mysql[@]}" --table media --column content export --out "$work/export"; }
    export_theirs() { measure "${peer_c[@]}" export media "$work/export"; }
    pair "export $count values of 64 KiB" "mariadb_peer export (one SELECT, fdatasync)" export_prepare export_ours export_theirs
  done
}

# A file of random bytes after a JPEG head, so that the content is named .jpg when saved.
value_file() {  # MiB -> path
  local path=$work/value-$1.jpg
  [[ -f $path ]] || { printf '\xff\xd8\xff\xe0'; head -c $(($1 * 1024 * 1024 - 4)) /dev/urandom; } >"$path"
  echo "$path"
}

# --- MariaDB --------------------------------------------------------------------------------
if [[ -n $open_counts$save_sizes$store_sizes$export_counts ]]; then
  eval "$("$top/tests/servers/mariadb.sh" start "$server")"
  export TIRVASSO_PASSWORD=$TIRVASSO_TEST_MYSQL_PASSWORD
  admin() { mariadb --no-defaults --socket="$TIRVASSO_TEST_MYSQL_SOCKET" -uroot --max-allowed-packet=1G "$@"; }
  # Both sides reach the server the same way: over TCP on 127.0.0.1, as the test login.
  # (env execs the client itself, and keeps the password off the command line).
  client=(env MYSQL_PWD="$TIRVASSO_TEST_MYSQL_PASSWORD" mariadb --no-defaults -h127.0.0.1 -P"$TIRVASSO_TEST_MYSQL_PORT" -u"$TIRVASSO_TEST_MYSQL_USER" --max-allowed-packet=1G)
  tirvasso_mysql=("$cli" --kind mysql --server "127.0.0.1:$TIRVASSO_TEST_MYSQL_PORT" --login "$TIRVASSO_TEST_MYSQL_USER"
                  --database bench)
  admin -e "CREATE DATABASE bench"
  # The bare Connector/C peer (bench/peers/mariadb_peer.c), over the same TCP login.
  peer_c=(env MYSQL_PWD="$TIRVASSO_TEST_MYSQL_PASSWORD" "$peers/mariadb_peer" 127.0.0.1 "$TIRVASSO_TEST_MYSQL_PORT"
          "$TIRVASSO_TEST_MYSQL_USER" bench)

  for count in $(split "$open_counts"); do
    admin bench -e "DROP TABLE IF EXISTS t; CREATE TABLE t (id INT PRIMARY KEY, content LONGBLOB);
                    INSERT INTO t SELECT seq, UNHEX(CONCAT('FFD8FFE0', MD5(seq))) FROM seq_1_to_$count;"
    open_ours() { measure "${tirvasso_mysql[@]}" --table t count; }
    first_ours() { measure "${tirvasso_mysql[@]}" --table t --column content save --position 1 --out "$work/first.jpg"; }
    open_theirs() { measure "${client[@]}" --quick -N -e "SELECT id FROM bench.t"; }
    open_fast() { measure "${peer_c[@]}" keys t; }
    # The same work as the program's: the keys listed, then the first value written to a file and
    # put on disk.
    first_theirs() {
      measure sh -c 'out=$1; shift; "$@" --quick -N --raw -e "SELECT id FROM bench.t; SELECT content FROM bench.t WHERE id = 1" > "$out" && sync "$out"' \
        sh "$work/first.bin" "${client[@]}"
    }
    PAIR_RUNS=$((runs * 10)) pair "open $count records" 'mariadb --quick -N -e "SELECT id FROM t"' nothing open_ours open_theirs \
      "mariadb_peer keys (Connector/C)" open_fast
    PAIR_RUNS=$((runs * 10)) pair "open $count records, save the first" 'mariadb -N -e "SELECT id; SELECT content ..." > file, sync' \
      nothing first_ours first_theirs
  done

  for size in $(split "$save_sizes"); do
    file=$(value_file "$size")
    admin bench -e "DROP TABLE IF EXISTS media; CREATE TABLE media (id INT PRIMARY KEY, content LONGBLOB);
                    INSERT INTO media VALUES (1, LOAD_FILE('$file'));"
    [[ $(admin -N bench -e "SELECT LENGTH(content) FROM media") == $((size * 1024 * 1024)) ]] ||
      { echo "the server could not load $file" >&2; exit 1; }
    save_ours() { measure "${tirvasso_mysql[@]}" --table media --column content save --position 1 --out "$work/saved.jpg"; }
    save_theirs() {
      measure sh -c 'out=$1; shift; "$@" --quick -N --raw -e "SELECT content FROM bench.media WHERE id = 1" > "$out" && sync "$out"' \
        sh "$work/client.bin" "${client[@]}"
    }
    save_fast() { measure "${peer_c[@]}" save media 1 "$work/client.bin"; }
    pair "save $size MiB" "mariadb --quick -N --raw > file, sync" nothing save_ours save_theirs \
      "mariadb_peer save (streamed)" save_fast
    cmp -s "$file" "$work/saved.jpg" || { echo "the saved $size MiB differ from the stored ones" >&2; exit 1; }
    rm -f "$work/saved.jpg" "$work/client.bin"
  done

  for size in $(split "$store_sizes"); do
    file=$(value_file "$size")
    admin bench -e "DROP TABLE IF EXISTS media; CREATE TABLE media (id INT AUTO_INCREMENT PRIMARY KEY, content LONGBLOB);"
    # The last run's value is taken away, and the server has freed its pages before the next run
    # starts (innodb_max_purge_lag_wait = 0 waits for the purge): else the next run shares the
    # disk with that cleanup, and the row swings by a tenth from one run to the next.
    store_prepare() { admin bench -e "DELETE FROM media; SET GLOBAL innodb_max_purge_lag_wait = 0"; }
    store_ours() { measure "${tirvasso_mysql[@]}" --table media --column content insert "$file"; }
    store_theirs() { measure "${client[@]}" bench -e "INSERT INTO media (content) VALUES (LOAD_FILE('$file'))"; }
    store_fast() { measure "${peer_c[@]}" store media "$file"; }
    pair "store $size MiB" "LOAD_FILE()" store_prepare store_ours store_theirs "mariadb_peer store (send_long_data)" store_fast
  done

  export_rows
fi

# --- SQLite ---------------------------------------------------------------------------------
for size in $(split "$sqlite_sizes"); do
  file=$(value_file "$size")
  db=$work/bench.db
  rm -f "$db"
  sqlite3 "$db" "CREATE TABLE media (id INTEGER PRIMARY KEY, content BLOB); INSERT INTO media VALUES (1, readfile('$file'));"
  tirvasso_sqlite=("$cli" --kind sqlite --server "$db" --database main --table media --column content)
  sqlite_save_ours() { measure "${tirvasso_sqlite[@]}" save --position 1 --out "$work/saved.jpg"; }
  sqlite_save_theirs() {
    measure sh -c 'sqlite3 "$1" "$2" && sync "$3"' sh "$db" "SELECT writefile('$work/shell.bin', content) FROM media WHERE id = 1" \
      "$work/shell.bin"
  }
  pair "SQLite save $size MiB" "sqlite3 writefile(), sync" nothing sqlite_save_ours sqlite_save_theirs
  cmp -s "$file" "$work/saved.jpg" || { echo "the saved $size MiB differ from the stored ones" >&2; exit 1; }
  rm -f "$work/saved.jpg" "$work/shell.bin"

  sqlite_prepare() { sqlite3 "$db" "DELETE FROM media WHERE id > 1"; }
  sqlite_insert_ours() { measure "${tirvasso_sqlite[@]}" insert "$file"; }
  sqlite_insert_theirs() { measure sqlite3 "$db" "INSERT INTO media (content) VALUES (readfile('$file'))"; }
  pair "SQLite insert $size MiB" "sqlite3 readfile()" sqlite_prepare sqlite_insert_ours sqlite_insert_theirs
done

# --- PostgreSQL -----------------------------------------------------------------------------
# A private server of the run (tests/servers/postgresql.sh, without TLS: both sides then go over
# plain TCP on 127.0.0.1 as the test login); psql is the peer.
pg_rows() {
  local count label
  for count in $(split "$pg_open"); do
    pg_admin -c "DROP TABLE IF EXISTS t; CREATE TABLE t (id int PRIMARY KEY, content bytea);
                 INSERT INTO t SELECT g, decode('ffd8ffe0' || md5(g::text), 'hex') FROM generate_series(1, $count) g;" >/dev/null
    pg_admin -c "VACUUM ANALYZE t" >/dev/null
    pg_open_ours() { measure "${tirvasso_pg[@]}" --table t count; }
    pg_open_theirs() { measure "${psql_client[@]}" -c "COPY (SELECT id FROM t ORDER BY id) TO STDOUT"; }
    label="open $count records"
    PAIR_RUNS=$((runs * 10)) pair "PostgreSQL $label" 'psql COPY (SELECT id ...) TO STDOUT' nothing pg_open_ours pg_open_theirs
  done
}

pg_saves() {
  local size file oid
  for size in $(split "$pg_save"); do
    file=$(value_file "$size")
    pg_admin -c "DROP TABLE IF EXISTS media, objects; CREATE TABLE media (id int PRIMARY KEY, content bytea);
                 CREATE TABLE objects (id int PRIMARY KEY, content oid);" >/dev/null
    pg_admin -c "\\lo_import '$file'" >/dev/null
    oid=$(pg_admin -At -c "SELECT max(oid) FROM pg_largeobject_metadata")
    pg_admin -c "INSERT INTO objects VALUES (1, $oid); INSERT INTO media VALUES (1, lo_get($oid));" >/dev/null
    pg_save_ours() { measure "${tirvasso_pg[@]}" --table media --column content save --position 1 --out "$work/saved.jpg"; }
    pg_save_theirs() {
      measure sh -c 'out=$1; shift; "$@" -c "\\copy (SELECT content FROM media WHERE id = 1) TO '"'"'$out'"'"' (FORMAT binary)" && sync "$out"' \
        sh "$work/client.bin" "${psql_client[@]}"
    }
    pair "PostgreSQL save $size MiB bytea" "psql \\copy ... (FORMAT binary), sync" nothing pg_save_ours pg_save_theirs
    cmp -s "$file" "$work/saved.jpg" || { echo "the saved $size MiB bytea differ from the stored ones" >&2; exit 1; }
    rm -f "$work/saved.jpg" "$work/client.bin"
    pg_lo_ours() { measure "${tirvasso_pg[@]}" --table objects --column content save --position 1 --out "$work/saved.jpg"; }
    pg_lo_theirs() {
      measure sh -c 'out=$1; oid=$2; shift 2; "$@" -c "\\lo_export $oid '"'"'$out'"'"'" && sync "$out"' \
        sh "$work/client.bin" "$oid" "${psql_client[@]}"
    }
    pair "PostgreSQL save $size MiB large object" "psql \\lo_export, sync" nothing pg_lo_ours pg_lo_theirs
    cmp -s "$file" "$work/saved.jpg" || { echo "the saved $size MiB object differs from the stored one" >&2; exit 1; }
    rm -f "$work/saved.jpg" "$work/client.bin"
  done
}

# The value as one row of COPY's binary form, for the client-side COPY.
pg_copy_file() {  # value file -> copy file
  python3 - "$1" "$1.copy" <<'PY'
import os, struct, sys
src, dst = sys.argv[1], sys.argv[2]
size = os.path.getsize(src)
with open(src, 'rb') as i, open(dst, 'wb') as o:
    o.write(b'PGCOPY\n\xff\r\n\x00' + struct.pack('>ii', 0, 0) + struct.pack('>hi', 1, size))
    while True:
        block = i.read(1 << 20)
        if not block:
            break
        o.write(block)
    o.write(struct.pack('>h', -1))
PY
  echo "$1.copy"
}

pg_stores() {
  local size file copy
  for size in $(split "$pg_store"); do
    file=$(value_file "$size")
    copy=$(pg_copy_file "$file")
    pg_admin -c "DROP TABLE IF EXISTS media, objects;
                 CREATE TABLE media (id int GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, content bytea);
                 CREATE TABLE objects (id int GENERATED BY DEFAULT AS IDENTITY PRIMARY KEY, content oid);" >/dev/null
    # What the last run stored goes, and its pages are given back, before the next run.
    pg_store_prepare() {
      pg_admin -c "SELECT lo_unlink(content) FROM objects; DELETE FROM objects; DELETE FROM media;
                   SELECT lo_unlink(oid) FROM pg_largeobject_metadata;" >/dev/null
      pg_admin -c "VACUUM media, objects, pg_largeobject" -c "CHECKPOINT" >/dev/null
    }
    pg_store_ours() { measure "${tirvasso_pg[@]}" --table media --column content insert "$file"; }
    pg_store_theirs() { measure "${psql_client[@]}" -c "\\copy media (content) FROM '$copy' (FORMAT binary)"; }
    pair "PostgreSQL store $size MiB bytea" "psql \\copy ... FROM file (FORMAT binary)" pg_store_prepare pg_store_ours pg_store_theirs
    pg_lo_store_ours() { measure "${tirvasso_pg[@]}" --table objects --column content insert "$file"; }
    pg_lo_store_theirs() { measure "${psql_client[@]}" -c "\\lo_import '$file'"; }
    pair "PostgreSQL store $size MiB large object" "psql \\lo_import" pg_store_prepare pg_lo_store_ours pg_lo_store_theirs
    rm -f "$copy"
  done
}

if [[ -n $pg_open$pg_save$pg_store ]]; then
  eval "$(env -u TIRVASSO_TEST_TLS_DIR "$top/tests/servers/postgresql.sh" start "$work/postgresql")"
  pg_admin() { PGOPTIONS="-c client_min_messages=warning" psql -X -q -v ON_ERROR_STOP=1 -h "$TIRVASSO_TEST_PG_SOCKET_DIR" -p "$TIRVASSO_TEST_PG_PORT" -U postgres -d bench "$@"; }
  psql -X -q -h "$TIRVASSO_TEST_PG_SOCKET_DIR" -p "$TIRVASSO_TEST_PG_PORT" -U postgres -d postgres -c "CREATE DATABASE bench"
  psql_client=(env PGPASSWORD="$TIRVASSO_TEST_PG_PASSWORD" psql -X -q -h 127.0.0.1 -p "$TIRVASSO_TEST_PG_PORT"
               -U "$TIRVASSO_TEST_PG_USER" -d bench)
  tirvasso_pg=(env TIRVASSO_PASSWORD="$TIRVASSO_TEST_PG_PASSWORD" "$cli" --kind postgresql
               --server "127.0.0.1:$TIRVASSO_TEST_PG_PORT" --login "$TIRVASSO_TEST_PG_USER" --database bench)
  pg_rows
  pg_saves
  pg_stores
fi
