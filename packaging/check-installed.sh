#!/usr/bin/env bash
# Checks an installed Tirvasso tree without the source tree: both programs' versions, the desktop
# entry and the icons it names, the man pages against --help, and the installed start command
# making the demo database and opening it in the viewer (offscreen, as a fresh user).
#   check-installed.sh PREFIX VERSION      (PREFIX: the folder holding bin/, libexec/, share/)
set -euo pipefail
prefix=$(cd "${1:?installed prefix}" && pwd)
version=${2:?the project version}
failures=0
fail() { echo "check-installed: $*" >&2; failures=$((failures + 1)); }

# Nothing of the build's or the caller's settings may help: a fresh home for each check.
scratch=$(mktemp -d)
viewer_pid=
cleanup() {
  if [[ -n "$viewer_pid" ]]; then kill "$viewer_pid" 2>/dev/null || true; wait "$viewer_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}
trap cleanup EXIT
export HOME=$scratch/home XDG_DATA_HOME=$scratch/home/.local/share XDG_CONFIG_HOME=$scratch/home/.config
export TIRVASSO_REGISTRY=$scratch/home/.config/Tirvasso/registry.ini TMPDIR=$scratch/tmp
export QT_QPA_PLATFORM=offscreen TIRVASSO_AUDIO_SINK=fakesink
unset TIRVASSO_PASSWORD
mkdir -p "$HOME" "$TMPDIR"

[[ "$("$prefix/bin/tirvasso-cli" --version)" == "tirvasso-cli $version" ]] || fail "tirvasso-cli --version is not $version"
[[ "$("$prefix/bin/tirvasso" --version)" == "Tirvasso $version" ]] || fail "tirvasso --version is not $version"

entry=$prefix/share/applications/tirvasso.desktop
desktop-file-validate "$entry" || fail "$entry does not validate"
exec_command=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
[[ -x "$prefix/bin/$exec_command" ]] || fail "the desktop entry runs $exec_command, which bin/ does not hold"
icon=$(sed -n 's/^Icon=//p' "$entry")
[[ -f "$prefix/share/icons/hicolor/scalable/apps/$icon.svg" ]] || fail "no scalable icon $icon.svg"
for size in 16 22 24 32 48 64 128 256; do
  png=$prefix/share/icons/hicolor/${size}x${size}/apps/$icon.png
  # A PNG's width and height are the big-endian words at bytes 16 and 20.
  read -r width height < <(od -An -tu4 --endian=big -j16 -N8 "$png" 2>/dev/null) || true
  [[ "${width:-}" == "$size" && "${height:-}" == "$size" ]] || fail "$png is not a ${size}x${size} PNG"
done

# The AppStream metainfo validates, names the desktop entry, and its newest release is this version.
metainfo=$prefix/share/metainfo/org.example.tirvasso.metainfo.xml
appstreamcli validate --no-net "$metainfo" >/dev/null || { appstreamcli validate --no-net "$metainfo"; fail "$metainfo does not validate"; }
grep -qF '<launchable type="desktop-id">tirvasso.desktop</launchable>' "$metainfo" || fail "$metainfo names no tirvasso.desktop"
[[ $(sed -n 's/.*<release version="\([^"]*\)".*/\1/p' "$metainfo" | head -1) == "$version" ]] ||
  fail "the newest release of $metainfo is not $version"

# Each man page carries its program's --help whole.
for program in tirvasso tirvasso-cli; do
  page=$prefix/share/man/man1/$program.1.gz
  text=$(zcat "$page" | sed -e 's/^\\&//' -e 's/\\-/-/g' -e 's/\\e/\\/g') || { fail "cannot read $page"; continue; }
  while IFS= read -r line; do
    [[ -z "$line" ]] && continue
    grep -qxF -- "$line" <<<"$text" || fail "$page lacks the --help line: $line"
  done < <("$prefix/bin/$program" --help)
done

# The start command as the desktop menu runs it: it records appDir, makes the demo and opens it.
"$prefix/bin/tirvasso" > "$scratch/viewer.out" 2>&1 &
viewer_pid=$!
app_dir=$XDG_DATA_HOME/Tirvasso
for _ in $(seq 100); do
  grep -qs "Application started" "$app_dir/TirvassoLog.log" && grep -qs LastSQLServer "$TIRVASSO_REGISTRY" && break
  kill -0 "$viewer_pid" 2>/dev/null || break
  sleep 0.2
done
sleep 1
if kill -0 "$viewer_pid" 2>/dev/null; then
  grep -qs "Application started" "$app_dir/TirvassoLog.log" || fail "the viewer wrote no run log into $app_dir"
  grep -qsF "LastSQLServer=$app_dir/demo.db" "$TIRVASSO_REGISTRY" || fail "the viewer did not connect to the demo"
  [[ -f "$app_dir/Tirvasso help.chm" ]] || fail "the help file is not in appDir"
  records=$("$prefix/bin/tirvasso-cli" --kind sqlite --server "$app_dir/demo.db" count --database main --table media 2>/dev/null || echo none)
  [[ "$records" == 34 ]] || fail "the demo holds $records records, not 34"
  if grep -qs "^Error$" "$app_dir/TirvassoLog.log"; then fail "the run log holds an error: $(cat "$app_dir/TirvassoLog.log")"; fi
else
  fail "the viewer ended at start-up: $(cat "$scratch/viewer.out")"
fi

if ((failures)); then
  echo "check-installed: $failures check(s) failed for $prefix" >&2
  exit 1
fi
echo "check-installed: $prefix holds a working Tirvasso $version"
