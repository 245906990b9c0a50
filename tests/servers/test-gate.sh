#!/usr/bin/env bash
# The gate of the test command: a run cannot go green without its servers.
#   test-gate.sh TEST_PROGRAM
# TEST_PROGRAM is a Qt test whose function integerKeysAcrossBlocks has one row per server kind
# (test_db_key_arrays). Checks that
#  - with-servers.sh fails when a server does not start, before the command, naming the server
#    and showing the end of its log, and stops the servers it had started;
#  - under TIRVASSO_TEST_REQUIRE_SERVERS=1 a server row whose variables are missing fails, naming
#    them; without it the row skips;
#  - with-servers.sh ends with the number of rows run on each server kind, and its exit status is
#    the command's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
program=${1:?the test program}
function=integerKeysAcrossBlocks
work=$(mktemp -d "${TMPDIR:-/tmp}/gate.XXXXXX")
# Under root the PostgreSQL server runs as another user, who must pass through to its folder.
chmod 711 "$work"
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Nothing of the servers this test itself may run under.
for name in $(compgen -v | grep -E '^(TIRVASSO_TEST_|KRB5)' || true); do unset "$name"; done

# 1. Servers made to fail to start: the run fails, names the server and shows its log's end.
mkdir -p "$work/bin"
cat >"$work/bin/krb5kdc" <<'FAKE'
#!/bin/sh
echo "krb5kdc: the test made this KDC refuse to start" >&2
exit 1
FAKE
chmod +x "$work/bin/krb5kdc"
# name | environment | words of its log or its script's output that the run must show
cases=(
  "MariaDB|TIRVASSO_TEST_MARIADB_OPTIONS=--no-such-option|unknown option '--no-such-option'"
  "Kerberos|PATH=$work/bin:$PATH|the test made this KDC refuse to start"
)
for case in "${cases[@]}"; do
  IFS='|' read -r name setting words <<<"$case"
  state=$work/servers-$name
  status=0
  env "$setting" TIRVASSO_TEST_SERVER_DIR="$state" "$here/with-servers.sh" touch "$work/ran-$name" >"$work/out-$name" 2>&1 ||
    status=$?
  [[ $status -ne 0 ]] || fail "$name failed to start, yet with-servers.sh ended with 0"
  [[ ! -e "$work/ran-$name" ]] || fail "$name failed to start, yet the command ran"
  grep -q "the $name test server did not start" "$work/out-$name" || fail "$name: the run does not name the server"
  grep -qF "$words" "$work/out-$name" || fail "$name: the run does not show \"$words\""
  # The servers started before it are stopped.
  if pgrep -f "$state/" >/dev/null; then
    fail "$name: processes of the run are left: $(pgrep -af "$state/" | head -3)"
  fi
done

# 2. A server row whose variables are missing: fails under TIRVASSO_TEST_REQUIRE_SERVERS=1, skips
#    without it. The SQLite row runs either way.
for required in 1 0; do
  out=$work/rows-required-$required
  status=0
  TIRVASSO_TEST_REQUIRE_SERVERS=$required QT_QPA_PLATFORM=offscreen "$program" "$function" >"$out" 2>&1 || status=$?
  for row in "mariadb|TIRVASSO_TEST_MYSQL_PORT" "sqlserver|TIRVASSO_TEST_SQLSERVER_PORT" "postgresql|TIRVASSO_TEST_PG_PORT"; do
    IFS='|' read -r tag variable <<<"$row"
    if [[ $required == 1 ]]; then
      grep -E "^FAIL! +: .*::$function\\($tag\\) .*$variable" "$out" >/dev/null ||
        fail "required: the $tag row without $variable does not fail naming it"
    else
      grep -E "^SKIP +: .*::$function\\($tag\\) .*$variable" "$out" >/dev/null ||
        fail "not required: the $tag row without $variable does not skip"
    fi
  done
  grep -E "^PASS +: .*::$function\\(sqlite\\)" "$out" >/dev/null || fail "required=$required: the SQLite row did not pass"
  if [[ $required == 1 ]]; then
    [[ $status -ne 0 ]] || fail "required: the program passed without its servers"
  else
    [[ $status -eq 0 ]] || fail "not required: the program failed without its servers"
  fi
done

# 3. The count of rows per server kind, and the command's own exit status.
out=$work/count
status=0
# shellcheck disable=SC2016
TIRVASSO_TEST_SERVER_DIR="$work/servers-count" TIRVASSO_TEST_REQUIRE_SERVERS=1 QT_QPA_PLATFORM=offscreen \
  "$here/with-servers.sh" sh -c '"$1" "$2" "$2:sqlite" && exit 3' sh "$program" "$function" >"$out" 2>&1 || status=$?
[[ $status -eq 3 ]] || fail "with-servers.sh ended with $status, not the command's 3"
# The row given twice runs twice in the program, and counts once.
for kind in SQLite MariaDB "SQL Server" PostgreSQL; do
  grep -qx "with-servers.sh: rows run on $kind: 1" "$out" || fail "no line \"rows run on $kind: 1\""
done

if [[ $failures -ne 0 ]]; then
  for file in "$work"/out-* "$work"/rows-* "$work"/count; do
    echo "=== ${file#"$work"/}"
    tail -n 40 "$file"
  done
  exit 1
fi
echo "the gate holds"
