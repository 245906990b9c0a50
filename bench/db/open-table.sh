#!/usr/bin/env bash
# Builds and runs the open-table benchmark against a private MariaDB started for the run.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
cmake --build "$build" --target bench_open_table >/dev/null
exec "$top/tests/servers/with-servers.sh" "$build/bench/db/bench_open_table"
