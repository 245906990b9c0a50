#!/usr/bin/env bash
# How long the viewer takes from a click on its Close button to the end of its process, on the
# demo SQLite database (and with --mysql on a private MariaDB, tests/servers/mariadb.sh). The
# viewer runs on an Xvfb of its own and is clicked with xdotool, like a user; each run shows the
# first record, optionally plays it (--play, the demo's AVI video), waits, then closes.
#
#   bench/shutdown/close-to-exit.sh [--runs N] [--play] [--mysql]
#
# The time runs from just before the button's release to the moment the shell's wait for its
# child returns. Measure a process of your own only: an orphaned viewer (started by a shell that
# has gone) is reaped by PID 1, which on some machines takes 1-2 s after the process has ended,
# and polling it with kill -0 then reports that delay as the viewer's.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
runs=5 play=0 mysql=0
while [[ $# -gt 0 ]]; do
  case $1 in
    --runs) runs=$2; shift 2 ;;
    --play) play=1; shift ;;
    --mysql) mysql=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
  esac
done

work=$(mktemp -d)
xvfb_pid=
cleanup() {
  [[ -n $xvfb_pid ]] && kill "$xvfb_pid" 2>/dev/null || true
  [[ $mysql == 1 ]] && "$top/tests/servers/mariadb.sh" stop "$work/mariadb" >/dev/null 2>&1 || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/app" "$work/tmp" "$work/run"
chmod 700 "$work/run"
export TIRVASSO_REGISTRY=$work/registry.ini TMPDIR=$work/tmp XDG_RUNTIME_DIR=$work/run TIRVASSO_AUDIO_SINK=fakesink
"$build/app/tirvasso" --set-app-dir "$work/app"
"$top/res/demo/make-demo-db.sh" "$build/cli/tirvasso-cli" "$work/demo.db"

exec 3< <(Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp 2>/dev/null & echo "pid $!")
read -r _ xvfb_pid <&3
read -r display <&3
export DISPLAY=:$display QT_QPA_PLATFORM=xcb

targets=("sqlite|--kind sqlite --server $work/demo.db --database main --table media --column content")
if [[ $mysql == 1 ]]; then
  eval "$("$top/tests/servers/mariadb.sh" start "$work/mariadb")"
  mysql -h127.0.0.1 -P"$TIRVASSO_TEST_MYSQL_PORT" -u"$TIRVASSO_TEST_MYSQL_USER" -p"$TIRVASSO_TEST_MYSQL_PASSWORD" \
    -e "CREATE DATABASE bench_close; CREATE TABLE bench_close.media (id INT AUTO_INCREMENT PRIMARY KEY, content LONGBLOB)"
  for file in sample.jpg sample.avi; do
    TIRVASSO_PASSWORD=$TIRVASSO_TEST_MYSQL_PASSWORD "$build/cli/tirvasso-cli" --kind mysql \
      --server "127.0.0.1:$TIRVASSO_TEST_MYSQL_PORT" --login "$TIRVASSO_TEST_MYSQL_USER" --database bench_close \
      --table media --column content insert "$top/tests/fixtures/media/$file" >/dev/null
  done
  export TIRVASSO_PASSWORD=$TIRVASSO_TEST_MYSQL_PASSWORD
  targets+=("mysql|--kind mysql --server 127.0.0.1:$TIRVASSO_TEST_MYSQL_PORT --login $TIRVASSO_TEST_MYSQL_USER --database bench_close --table media --column content")
fi

# Dialog units to pixels as the window lays out its controls (x * 6 / 4, y * 13 / 8).
close_x=$(((343 * 6 + 2) / 4 + 8)) close_y=$(((4 * 13 + 4) / 8 + 8))
next_x=$(((286 + 29) * 6 / 4)) button_y=$(((271 + 19) * 13 / 8)) play_x=$(((154 + 29) * 6 / 4))

for target in "${targets[@]}"; do
  name=${target%%|*}
  read -r -a arguments <<<"${target#*|}"
  times=()
  for ((run = 0; run < runs; run++)); do
    "$build/app/tirvasso" "${arguments[@]}" >/dev/null 2>&1 &
    viewer=$!
    window=$(xdotool search --sync --onlyvisible --pid "$viewer" --name '^Tirvasso$' | head -1)
    eval "$(xdotool getwindowgeometry --shell "$window")"
    if [[ $play == 1 ]]; then
      # The AVI is the demo's 11th record, the MariaDB table's 2nd.
      steps=$([[ $name == sqlite ]] && echo 10 || echo 1)
      # Input that comes while a record is read is dropped: each click waits for the one before.
      for ((step = 0; step < steps; step++)); do xdotool mousemove $((X + next_x)) $((Y + button_y)) click 1 sleep 0.5; done
      xdotool mousemove $((X + play_x)) $((Y + button_y)) click 1 sleep 1
    else
      sleep 1
    fi
    xdotool mousemove $((X + close_x)) $((Y + close_y)) mousedown 1
    start=$(date +%s%N)
    xdotool mouseup 1
    (sleep 10 && kill "$viewer" 2>/dev/null) &
    watchdog=$!
    wait "$viewer" || true
    end=$(date +%s%N)
    if kill "$watchdog" 2>/dev/null; then
      times+=($(((end - start) / 1000000)))
    else
      echo "$name: the viewer had not ended 10 s after the click on Close" >&2
      times+=(10000)
    fi
  done
  sorted=$(printf '%s\n' "${times[@]}" | sort -n | tr '\n' ' ')
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((runs + 1) / 2))p")
  echo "$name$([[ $play == 1 ]] && echo ', playing'): close to exit, median ${median} ms of $runs runs (${sorted% } ms)"
done
