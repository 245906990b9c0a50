#!/usr/bin/env bash
# Makes the demo database: a SQLite file with a table "media" (id, content BLOB, note TEXT) holding
# one record per supported picture, sound and video format and a few text records, stored with
# tirvasso-cli insert/update exactly as a user would store them.
#   make-demo-db.sh TIRVASSO_CLI DATABASE_FILE
set -euo pipefail
cli=${1:?path of tirvasso-cli}
db=${2:?database file to make}
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# Installed, the samples lie beside this script; in the source tree they are the test fixtures.
samples=$here/media
[[ -d "$samples" ]] || samples=$here/../../tests/fixtures/media

[[ -e "$db" ]] && exit 0
mkdir -p "$(dirname "$db")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# The empty table: installed, a copy of the one made at build time (the sqlite3 shell is only
# recommended there); in the source tree, made here.
if [[ -f "$here/empty-demo.db" ]]; then
  cp "$here/empty-demo.db" "$tmp/demo.db"
  chmod u+w "$tmp/demo.db"
else
  sqlite3 "$tmp/demo.db" "CREATE TABLE media (id INTEGER PRIMARY KEY, content BLOB, note TEXT);"
fi

store() {  # column file [position]
  local column=$1 file=$2 position=${3:-}
  if [[ -n "$position" ]]; then
    "$cli" --kind sqlite --server "$tmp/demo.db" --database main --table media --column "$column" \
      update --position "$position" "$file" >/dev/null
  else
    "$cli" --kind sqlite --server "$tmp/demo.db" --database main --table media --column "$column" \
      insert "$file" >/dev/null
  fi
}

position=0
while read -r file description; do
  store content "$samples/$file"
  position=$((position + 1))
  printf '%s' "$description" > "$tmp/note.txt"
  store note "$tmp/note.txt" "$position"
done <<'LIST'
sample.jpg JPEG picture
sample.bmp BMP picture
sample.gif GIF picture
animated.gif Animated GIF: press Play/Pause
sample.tga TGA picture
sample.wav WAV sound: press Play/Pause
sample.mp3 MPEG audio (MP3) with an ID3 tag
sample.au AU sound
sample.aif AIFF sound
sample.mid MIDI music
sample.avi AVI video
sample.mov QuickTime video
sample.mpg MPEG video
sample.png PNG picture
sample.webp WebP picture
sample.tif TIFF picture
sample.ico Icon
sample.svg SVG drawing
sample.heic HEIC picture
sample.avif AVIF picture
sample.flac FLAC sound
sample.opus Opus sound in Ogg
sample.ogg Vorbis sound in Ogg
sample.aac AAC sound (ADTS)
sample-bare.mp3 MPEG audio (MP3) without any tag
sample.mpa MPEG audio layer II (MP2)
sample-layer1.mpa MPEG audio layer I
sample.ogv Theora video in Ogg
sample.webm WebM video (VP8 and Opus)
sample.mkv Matroska video
sample.pdf PDF document: its first page
LIST

for text in plain.txt unicode.txt formatted.rtf; do
  store note "$here/$text"
done
mv "$tmp/demo.db" "$db"
