#!/usr/bin/env bash
# Builds the C peers of the benchmarks into DIR (default build/bench/peers): mariadb_peer over
# Connector/C, pg_peer over libpq (Debian packages libmariadb-dev and libpq-dev).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
out=${1:-$here/../../build/bench/peers}
mkdir -p "$out"
# shellcheck disable=SC2046
cc -O2 -Wall -Wextra -o "$out/mariadb_peer" "$here/mariadb_peer.c" $(mariadb_config --cflags --libs)
# shellcheck disable=SC2046
cc -O2 -Wall -Wextra -o "$out/pg_peer" "$here/pg_peer.c" -I"$(pg_config --includedir)" -L"$(pg_config --libdir)" -lpq
echo "$out"
