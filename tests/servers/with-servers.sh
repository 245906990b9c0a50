#!/usr/bin/env bash
# Runs a command with the test servers up and their TIRVASSO_TEST_* variables set; stops them after.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
state=${TIRVASSO_TEST_SERVER_DIR:-${TMPDIR:-/tmp}/tirvasso-test-servers-$(id -u)}
mkdir -p "$state"
chmod 700 "$state"
trap '"$here/mariadb.sh" stop "$state/mariadb"; "$here/tds.sh" stop "$state/tds"' EXIT
eval "$("$here/mariadb.sh" start "$state/mariadb")"
eval "$("$here/tds.sh" start "$state/tds")"
"$@"
