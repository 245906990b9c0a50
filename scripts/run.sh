#!/usr/bin/env bash
# Installs what the program needs to build and run (not the test servers: scripts/test.sh adds
# those), builds, and starts the viewer. Arguments go to the program.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
"$top/scripts/install-deps.sh"
"$top/scripts/build.sh"

# What only prints writes nothing: no settings, no demo database.
for argument in "$@"; do
  case "$argument" in
    -h|--help|-v|--version) exec "$build/app/tirvasso" "$@" ;;
  esac
done

# The folder of the run log and the help file, kept in the registry as "appDir".
app_dir=${XDG_DATA_HOME:-$HOME/.local/share}/Tirvasso
mkdir -p "$app_dir"
[[ -f "$build/res/Tirvasso help.chm" ]] && cp "$build/res/Tirvasso help.chm" "$app_dir/"
"$build/app/tirvasso" --set-app-dir "$app_dir"

# The embedded default: a demo database of every supported kind, opened at its first picture
# when no other server is given.
demo=$app_dir/demo.db
"$top/res/demo/make-demo-db.sh" "$build/cli/tirvasso-cli" "$demo"
if [[ $# -eq 0 ]]; then
  set -- --kind sqlite --server "$demo" --database main --table media --column content
fi
exec "$build/app/tirvasso" "$@"
