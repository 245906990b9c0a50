#!/usr/bin/env bash
# The run command as a user meets it: the two package lists keep the test lab out of what
# scripts/run.sh installs, and "scripts/run.sh --help" prints the viewer's usage and writes nothing
# (no settings, no app folder, no demo database).
#   check-run-help.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
top=${1:?source folder}
build=${2:?build folder}
failures=0
fail() { echo "check-run-help: $*" >&2; failures=$((failures + 1)); }

listed() { sed -e 's/#.*//' -e 's/[[:space:]]//g' "$1" | { grep -v '^$' || true; } | sort; }
run_list=$(listed "$top/scripts/debian-packages.txt")
test_list=$(listed "$top/scripts/debian-test-packages.txt")
for package in mariadb-server postgresql krb5-kdc krb5-admin-server krb5-user clang lintian xvfb python3-gssapi; do
  grep -qxF "$package" <<<"$run_list" && fail "scripts/debian-packages.txt (what run.sh installs) lists $package"
  grep -qxF "$package" <<<"$test_list" || fail "scripts/debian-test-packages.txt lacks $package"
done
both=$(comm -12 <(echo "$run_list") <(echo "$test_list"))
[[ -z "$both" ]] || fail "both lists hold: $both"
grep -q -- '--tests' "$top/scripts/test.sh" || fail "scripts/test.sh does not install the test list"
grep -q 'install-deps.sh --tests' "$top/.ci/run" || fail ".ci/run does not install the test list"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home"
for option in --help -h --version; do
  output=$(env HOME="$scratch/home" XDG_DATA_HOME="$scratch/home/.local/share" XDG_CONFIG_HOME="$scratch/home/.config" \
    TIRVASSO_REGISTRY="$scratch/home/.config/Tirvasso/registry.ini" TIRVASSO_BUILD_DIR="$build" QT_QPA_PLATFORM=offscreen \
    "$top/scripts/run.sh" "$option" 2>&1) || fail "scripts/run.sh $option failed: $output"
  case "$option" in
    --version) [[ "$output" == *"Tirvasso "* ]] || fail "scripts/run.sh --version printed: $output" ;;
    *) [[ "$output" == *"--set-app-dir"* ]] || fail "scripts/run.sh $option printed no usage: $output" ;;
  esac
  written=$(find "$scratch/home" -mindepth 1)
  [[ -z "$written" ]] || fail "scripts/run.sh $option wrote: $written"
done

if ((failures)); then exit 1; fi
echo "check-run-help: the run command installs no test lab, and --help writes nothing"
