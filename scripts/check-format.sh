#!/usr/bin/env bash
# Checks every tracked C/C++ file against .clang-format (clang-format 14, as Debian 12 has it) and
# exits 1 if one differs, naming it with its first differences. Changes nothing: to mend a file, run
# clang-format -i on it, or git clang-format on the lines you changed.
#   scripts/check-format.sh [FILE...]   (no FILE: every tracked one)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$top"
format=${CLANG_FORMAT:-$(command -v clang-format-14 || command -v clang-format || true)}
if [[ -z "$format" ]]; then
  echo "check-format: clang-format is not installed (scripts/install-deps.sh)" >&2
  exit 2
fi

if [[ $# -gt 0 ]]; then
  files=("$@")
else
  mapfile -d '' -t files < <(git ls-files -z -- '*.c' '*.cc' '*.cpp' '*.cxx' '*.h' '*.hpp')
fi

# One clang-format per file, in parallel; each that differs leaves its messages in a file of $out.
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# shellcheck disable=SC2016  # the inner shell expands them
printf '%s\0' "${files[@]}" | xargs -0 -n 1 -P "$(nproc)" sh -c \
  'log="$1/$(printf %s "$2" | tr / %)"; "$0" --dry-run -Werror --style=file --ferror-limit=3 "$2" >/dev/null 2>"$log" && rm -f "$log"; exit 0' \
  "$format" "$out"
differ=""
for file in "${files[@]}"; do
  log="$out/${file//\//%}"
  [[ -f "$log" ]] || continue
  cat -- "$log" >&2
  differ+="$file"$'\n'
done
differ=${differ%$'\n'}

if [[ -n "$differ" ]]; then
  count=$(wc -l <<<"$differ")
  echo "check-format: $count of ${#files[@]} files differ from .clang-format (the first differences of each above):" >&2
  while IFS= read -r file; do echo "  $file"; done <<<"$differ" >&2
  exit 1
fi
echo "check-format: all ${#files[@]} files match .clang-format"
