#!/usr/bin/env bash
# run-isolated.sh BASE COMMAND...: runs one test with a temp folder and a registry of its own run,
# made fresh under BASE. Two copies of the suite on one build tree, or a rerun beside a run that
# still ends, then never share temp files or settings. The folder is removed when the test passes
# and kept for a look when it fails.
set -u
base=$1
shift
mkdir -p "$base"
dir=$(mktemp -d "$base/run.XXXXXX") || exit 1
# As open as the folder it replaces: a test run as root starts PostgreSQL as another user in it.
chmod 755 "$dir"
export TMPDIR=$dir TIRVASSO_REGISTRY=$dir/registry.ini
"$@"
status=$?
if [[ $status -eq 0 ]]; then rm -rf "$dir"; else echo "run-isolated.sh: the test's temp folder is kept: $dir" >&2; fi
exit "$status"
