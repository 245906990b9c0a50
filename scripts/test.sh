#!/usr/bin/env bash
# Installs what is missing, builds, starts the private test servers on loopback and runs every
# test. Every server row must run: TIRVASSO_TEST_REQUIRE_SERVERS=1 makes a row whose server is
# missing fail instead of skipping (TIRVASSO_TEST_REQUIRE_SERVERS=0 scripts/test.sh lets it skip).
set -euo pipefail
export TIRVASSO_TEST_REQUIRE_SERVERS=${TIRVASSO_TEST_REQUIRE_SERVERS-1}
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh" --tests
"$top/scripts/build.sh"
exec "$top/tests/servers/with-servers.sh" ctest --test-dir "$build" --output-on-failure -j "$(nproc)" "$@"
