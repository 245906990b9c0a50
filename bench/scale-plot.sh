#!/usr/bin/env bash
# Open time and peak memory against the record count, for tirvasso-cli count and its peers on
# MariaDB (mariadb --quick and the bare Connector/C peer listing the keys) and on SQLite (the
# sqlite3 shell listing them), drawn with gnuplot
# (Debian package gnuplot-nox, listed in bench/debian-packages.txt) into bench/scale.png.
# The tables are made once and kept (bench/scale-data.sh; a hundred million records take minutes
# and a few GiB).
#
#   bench/scale-plot.sh [--counts LIST] [--runs N] [--out PNG]
#
#   --counts LIST  record counts (default 20000,200000,2000000,10000000,100000000)
#   --runs N       runs of each program at each count, the median kept (default 1)
#   --out PNG      where the plot goes (default bench/scale.png); its data beside it, .dat
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
counts=20000,200000,2000000,10000000,100000000
runs=1
png=$top/bench/scale.png
while (($#)); do
  case "$1" in
    --counts) counts=${2:?}; shift ;;
    --runs) runs=${2:?}; shift ;;
    --out) png=${2:?}; shift ;;
    -h|--help) sed -n '2,14p' "${BASH_SOURCE[0]}" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
  shift
done
command -v gnuplot >/dev/null || { echo "needs gnuplot (Debian package gnuplot-nox)" >&2; exit 2; }
command -v /usr/bin/time >/dev/null || { echo "needs /usr/bin/time (Debian package time)" >&2; exit 2; }

cmake --build "$build" --target tirvasso-cli >/dev/null
cli=$build/cli/tirvasso-cli
peers=$("$top/bench/peers/build.sh" "$build/bench/peers")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
eval "$("$top/bench/scale-data.sh" start)"
export TIRVASSO_REGISTRY=$work/registry.ini TIRVASSO_PASSWORD=$TIRVASSO_TEST_MYSQL_PASSWORD

# One whole process: "SECONDS MIB".
measure() {
  local start end
  start=$EPOCHREALTIME
  /usr/bin/time -f '%M' -o "$work/rss.txt" "$@" >/dev/null 2>"$work/err.txt" || { cat "$work/err.txt" >&2; return 1; }
  end=$EPOCHREALTIME
  awk -v s="$start" -v e="$end" -v k="$(tail -n 1 "$work/rss.txt")" 'BEGIN { printf "%.4f %.1f\n", e - s, k / 1024 }'
}
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

dat=${png%.png}.dat
echo "# records tirvasso_s tirvasso_mib quick_s quick_mib peer_s peer_mib sqlite_tirvasso_s sqlite_tirvasso_mib sqlite3_s sqlite3_mib" >"$dat"
for count in $(tr ',' ' ' <<<"$counts"); do
  table=$("$top/bench/scale-data.sh" mariadb "$count" dense)
  ours=(measure "$cli" --kind mysql --server "127.0.0.1:$TIRVASSO_TEST_MYSQL_PORT" --login "$TIRVASSO_TEST_MYSQL_USER"
        --database bench --table "$table" count)
  quick=(measure env MYSQL_PWD="$TIRVASSO_TEST_MYSQL_PASSWORD" mariadb --no-defaults -h127.0.0.1 -P"$TIRVASSO_TEST_MYSQL_PORT"
         -u"$TIRVASSO_TEST_MYSQL_USER" --quick -N -e "SELECT id FROM bench.$table")
  peer=(measure env MYSQL_PWD="$TIRVASSO_TEST_MYSQL_PASSWORD" "$peers/mariadb_peer" 127.0.0.1 "$TIRVASSO_TEST_MYSQL_PORT"
        "$TIRVASSO_TEST_MYSQL_USER" bench keys "$table")
  file=$("$top/bench/scale-data.sh" sqlite "$count" dense)
  sqlite_ours=(measure "$cli" --kind sqlite --server "$file" --database main --table t count)
  sqlite_shell=(measure sqlite3 "$file" "SELECT id FROM t")
  : >"$work/ours" ; : >"$work/quick" ; : >"$work/peer" ; : >"$work/sqlite_ours" ; : >"$work/sqlite_shell"
  # Once untimed: the first to read a table after the server started would pay for its pages.
  "${peer[@]}" >/dev/null
  "${sqlite_shell[@]}" >/dev/null
  for ((r = 0; r < runs; r++)); do
    "${ours[@]}" >>"$work/ours"
    "${quick[@]}" >>"$work/quick"
    "${peer[@]}" >>"$work/peer"
    "${sqlite_ours[@]}" >>"$work/sqlite_ours"
    "${sqlite_shell[@]}" >>"$work/sqlite_shell"
  done
  row="$count"
  for side in ours quick peer sqlite_ours sqlite_shell; do
    row+=" $(cut -d' ' -f1 "$work/$side" | median) $(cut -d' ' -f2 "$work/$side" | median)"
  done
  echo "$row" | tee -a "$dat"
done

gnuplot <<GNUPLOT
set terminal pngcairo size 1200,500 font ",10"
set output "$png"
set multiplot layout 1,2 title "Opening a table: tirvasso-cli count and the peers listing its keys (whole processes)"
set logscale xy
set key top left
set grid
set xlabel "records"
set format x "10^{%L}"
set ylabel "seconds"
plot "$dat" using 1:2 with linespoints title "MariaDB: tirvasso-cli count", \
     "$dat" using 1:4 with linespoints title "MariaDB: mariadb --quick -N", \
     "$dat" using 1:6 with linespoints title "MariaDB: Connector/C peer (keys)", \
     "$dat" using 1:8 with linespoints title "SQLite: tirvasso-cli count", \
     "$dat" using 1:10 with linespoints title "SQLite: sqlite3"
set ylabel "peak resident MiB"
unset logscale y
set yrange [0:*]
plot "$dat" using 1:3 with linespoints title "MariaDB: tirvasso-cli count", \
     "$dat" using 1:5 with linespoints title "MariaDB: mariadb --quick -N", \
     "$dat" using 1:7 with linespoints title "MariaDB: Connector/C peer (keys)", \
     "$dat" using 1:9 with linespoints title "SQLite: tirvasso-cli count", \
     "$dat" using 1:11 with linespoints title "SQLite: sqlite3"
unset multiplot
GNUPLOT
echo "plot: $png (data: $dat)"
