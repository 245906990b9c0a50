#!/usr/bin/env bash
# The layering of the source folders: each folder may include its own headers and those of the
# folders listed for it, nothing else, so no folder circle can come back. The include roots of the
# build hold the same rule for the targets; this also covers what they cannot see (platform/log
# beside the rest of platform/, relative "../" includes).
# Usage: check-layers.sh SOURCE_DIR
set -euo pipefail
cd "${1:-$(dirname "${BASH_SOURCE[0]}")/../..}"

# folder: the folders its files may include (each folder may always include itself).
# Longest folder first, so db/ado is matched before db.
rules=(
  "platform/log: platform"
  "platform: "
  "db/ado: platform platform/log"
  "db: db/ado platform platform/log"
  "media/image: "
  "media/rtf: "
  "media/player: media/image"
  "skin: platform"
  "dialogs: skin db db/ado platform platform/log"
  "cli: db db/ado platform platform/log"
  "views: skin db db/ado media/image media/rtf media/player platform platform/log"
  "app/navigator: db db/ado platform platform/log"
  "app: views app/navigator dialogs skin db db/ado media/image media/rtf media/player platform platform/log"
)
# Folders of the program (what an include names); tests/ and bench/ may include every one.
folders=(platform/log platform db/ado db media/image media/rtf media/player skin dialogs views cli app/navigator app)

folder_of() {  # the longest known folder a path lies in
    local path=$1 f
    for f in "${folders[@]}"; do
        [[ $path == "$f"/* ]] && { echo "$f"; return; }
    done
}

failures=0
for rule in "${rules[@]}"; do
    folder=${rule%%:*}
    allowed=" $folder ${rule#*:} "
    while IFS= read -r file; do
        [[ "$(folder_of "$file")" == "$folder" ]] || continue
        while IFS= read -r line; do
            target=$(sed -E 's/^[0-9]+:[[:space:]]*#[[:space:]]*include[[:space:]]*"([^"]+)".*/\1/' <<<"${line}")
            if [[ $target == *../* ]]; then
                echo "$file:${line%%:*}: relative include \"$target\"" >&2; failures=$((failures + 1)); continue
            fi
            to=$(folder_of "$target")
            [[ -z $to ]] && continue
            if [[ $allowed != *" $to "* ]]; then
                echo "$file:${line%%:*}: $folder/ may not include $to/ (\"$target\")" >&2; failures=$((failures + 1))
            fi
        done < <(grep -nE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"' "$file" || true)
    done < <(find "$folder" -type f \( -name '*.h' -o -name '*.cpp' \) | sort)
done

# Libraries a folder may not reach even through a system header: the skin's and the dialogs'
# sounds go through an interface, the player's library stays with media/player and the viewer.
system_rules=(
  "skin: gst/"
  "dialogs: gst/"
  "platform/log: gst/"
  "db: gst/"
  "platform: gst/"
)
for rule in "${system_rules[@]}"; do
    folder=${rule%%:*}
    banned=${rule#*: }
    while IFS= read -r hit; do
        echo "$hit: $folder/ may not include <$banned...>" >&2; failures=$((failures + 1))
    done < <(grep -rnE "^[[:space:]]*#[[:space:]]*include[[:space:]]*<$banned" "$folder" --include='*.h' --include='*.cpp' || true)
done

if ((failures)); then
    echo "$failures include(s) break the layering" >&2
    exit 1
fi
echo "layering holds"
