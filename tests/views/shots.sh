#!/usr/bin/env bash
# Photographs the full view, the thumbnails and the go-to question under Xvfb at scale factors 1
# and 2, with the desktop's light palette and a dark one, into FOLDER (default build/view-shots).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
out=${1:-$build/view-shots}
mkdir -p "$out"
for scale in 1 2; do
  for dark in 0 1; do
    TIRVASSO_SOURCE_DIR=$top TIRVASSO_AUDIO_SINK=fakesink TIRVASSO_VIEWS_SHOTS=$out QT_QPA_PLATFORM=xcb \
      QT_SCALE_FACTOR=$scale TIRVASSO_VIEWS_DARK=$dark TIRVASSO_VIEWS_SHOT_TAG="x$scale$([[ $dark = 1 ]] && echo -dark)" \
      xvfb-run -a -s '-screen 0 1920x1400x24' "$build/tests/views/test_views" screenshots >/dev/null
  done
done
ls "$out"
