#!/usr/bin/env bash
# Installs what is missing, builds, starts a private MariaDB on loopback and runs every test.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"
exec "$top/tests/servers/with-servers.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
