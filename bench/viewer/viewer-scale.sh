#!/usr/bin/env bash
# The viewer's window on the kept table of a hundred million records (bench/scale-data.sh):
# open, Shift jumps, go-to-position, each with the longest gap of the window's event loop.
#   bench/viewer/viewer-scale.sh [COUNT]     (default 100000000)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
count=${1:-100000000}
cmake --build "$build" --target bench_viewer_scale >/dev/null
eval "$("$top/bench/scale-data.sh" start)"
table=$("$top/bench/scale-data.sh" mariadb "$count" dense)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export TIRVASSO_REGISTRY=$work/registry.ini
run=("$build/bench/viewer/bench_viewer_scale" --kind mysql --server "127.0.0.1:$TIRVASSO_TEST_MYSQL_PORT" --database bench
     --table "$table" --column content)
if [[ -n ${DISPLAY-} ]]; then "${run[@]}"; else xvfb-run -a -s '-screen 0 1280x1024x24' "${run[@]}"; fi
