#!/usr/bin/env bash
# Runs a command with the test servers up and their TIRVASSO_TEST_* variables set; stops them after.
# A server that does not start ends the run before the command, with its name and the end of its
# log. After the command, one line per server kind tells how many test rows ran on it (the tests
# note each row in the file TIRVASSO_TEST_ROW_LOG names); the exit status is the command's.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
state=${TIRVASSO_TEST_SERVER_DIR:-${TMPDIR:-/tmp}/tirvasso-test-servers-$(id -u)}
mkdir -p "$state"
chmod 700 "$state"
trap '"$here/mariadb.sh" stop "$state/mariadb"; "$here/postgresql.sh" stop "$state/postgresql"; "$here/tds.sh" stop "$state/tds"; "$here/kerberos.sh" stop "$state/kerberos"' EXIT

# start NAME SCRIPT LOG...: runs "SCRIPT start" in its folder and takes in the variables it
# prints. When it fails, the run ends here, naming the server, with what the script said and the
# end of the first LOG of its folder that holds anything (the server's own log, or when the server
# never ran, the log of the step before it).
start() {
  local name=$1 script=$2 dir=$state/${2%.sh} lines log said=$state/${2%.sh}.start.err
  shift 2
  if ! lines=$("$here/$script" start "$dir" 2>"$said"); then
    {
      echo "with-servers.sh: the $name test server did not start ($here/$script start $dir)"
      [[ -s "$said" ]] && tail -n 20 "$said"
      for log in "$@"; do
        [[ -s "$dir/$log" ]] || continue
        echo "--- the end of $dir/$log:"
        tail -n 20 "$dir/$log"
        break
      done
    } >&2
    exit 1
  fi
  [[ -s "$said" ]] && cat "$said" >&2
  eval "$lines"
}

# Certificates first: the servers that speak TLS take theirs from TIRVASSO_TEST_TLS_DIR.
if ! tls=$("$here/certificates.sh" "$state/tls"); then
  echo "with-servers.sh: the test certificates could not be made ($here/certificates.sh $state/tls)" >&2
  exit 1
fi
eval "$tls"
start MariaDB mariadb.sh server.log install.log
start PostgreSQL postgresql.sh server.log install.log
# The realm first: the TDS server takes its keytab and configuration from the environment.
start Kerberos kerberos.sh kdc.log kadmin.log
start "TDS (SQL Server)" tds.sh server.log
if [[ -n "${TIRVASSO_TEST_KERBEROS_PRINCIPAL:-}" ]] &&
  ! "$here/kerberos.sh" service "$state/kerberos" "$TIRVASSO_TEST_SQLSERVER_PORT"; then
  echo "with-servers.sh: the Kerberos realm did not take the TDS server's service principal" >&2
  tail -n 20 "$state/kerberos/kadmin.log" >&2 || true
  exit 1
fi

# A fresh count for each run; the lines of one row are alike and are counted once.
rows=$state/rows.log
: >"$rows"
export TIRVASSO_TEST_ROW_LOG=$rows
status=0
"$@" || status=$?
sort -u "$rows" | cut -f1 | sort | uniq -c >"$state/rows.count"
for kind in SQLite MariaDB "SQL Server" PostgreSQL; do
  count=$(awk -v kind="$kind" '{ n = $1; sub(/^ *[0-9]+ /, ""); if ($0 == kind) print n }' "$state/rows.count")
  echo "with-servers.sh: rows run on $kind: ${count:-0}"
done
exit "$status"
