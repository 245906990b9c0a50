#!/usr/bin/env bash
# The viewer's start-up against a bare Qt program, in one run, on an X server of its own (Xvfb):
# the median time from the start of each program to its first paint of a preselected 1 MiB JPEG,
# with GStreamer's plugin registry made and on a first start that has to make it. The goal is a
# ratio of at most 1.3; the exit status is 3 when a case misses it.
# Usage: bench/startup/startup.sh [ROUNDS]    (after scripts/build.sh)
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
exec xvfb-run -a -s '-screen 0 1280x1024x24' \
  "$build/bench/startup/bench_startup" "$build/app/tirvasso" "$build/bench/startup/bench_bare_picture" "${1:-15}"
