#!/usr/bin/env bash
# Configures and builds Tirvasso into build/ (or $TIRVASSO_BUILD_DIR). Extra CMake options for the
# first configure come from $TIRVASSO_CMAKE_OPTIONS (CI passes -DTIRVASSO_WERROR=ON).
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=${TIRVASSO_BUILD_DIR:-$top/build}
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  # shellcheck disable=SC2086
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo ${TIRVASSO_CMAKE_OPTIONS:-}
fi
cmake --build "$build" -j "$(nproc)"
