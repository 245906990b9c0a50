#!/usr/bin/env bash
# The thumbnails benchmark on SQLite and on MariaDB (the test command's private server), 100,000
# records each: first screen, longest stall while scrolling, peak RSS. Goals: under 1 s, at most
# 50 ms, under 256 MiB. RECORDS=... for another size; the SQLite file is kept in build/ between runs.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
records=${RECORDS:-100000}
cmake --build "$build" --target bench_thumbnails >/dev/null
bench=$build/bench/thumbnails/bench_thumbnails
export TIRVASSO_SOURCE_DIR=$top QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} TIRVASSO_AUDIO_SINK=fakesink
file=$build/bench/thumbnails/pictures-$records.db
[[ -f $file ]] || "$bench" prepare sqlite "$file" "$records"
"$bench" run sqlite "$file"
# The MariaDB table goes with the run: it takes about 2 GB.
exec "$top/tests/servers/with-servers.sh" sh -c "'$bench' prepare mysql tv_thumbs $records && '$bench' run mysql tv_thumbs; \
  mariadb --no-defaults --socket=\"\$TIRVASSO_TEST_MYSQL_SOCKET\" -uroot -e 'DROP DATABASE tv_thumbs'"
