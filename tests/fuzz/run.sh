#!/usr/bin/env bash
# Runs the libFuzzer targets of tests/fuzz from seed corpora made of tests/fixtures.
#   tests/fuzz/run.sh [--time SECONDS] [--jobs N] [--build DIR] [--work DIR] [TARGET...]
# Builds the targets first (clang, -DTIRVASSO_FUZZ=ON, in build-fuzz/ unless --build says), then
# runs each TARGET (default: all) for SECONDS (default 60) in N parallel jobs (default 1), keeping
# what it finds in the work folder (default build-fuzz/fuzz-work/TARGET: corpus/ grows from run
# to run, crashes land in artifacts/). Prints each target's executions and coverage; exits 1 on
# the first finding, with the input that shows it.
set -euo pipefail
top=$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)
seconds=60
jobs=1
build=$top/build-fuzz
work=
targets=()
while [[ $# -gt 0 ]]; do
  case "$1" in
    --time) seconds=$2; shift 2 ;;
    --jobs) jobs=$2; shift 2 ;;
    --build) build=$2; shift 2 ;;
    --work) work=$2; shift 2 ;;
    -h|--help) sed -n '2,8p' "${BASH_SOURCE[0]}"; exit 0 ;;
    *) targets+=("$1"); shift ;;
  esac
done
all=(fuzz_sniff fuzz_tga fuzz_still_picture fuzz_rtf fuzz_connection_text fuzz_bitmap_region)
[[ ${#targets[@]} -gt 0 ]] || targets=("${all[@]}")
work=${work:-$build/fuzz-work}

if [[ ! -f "$build/CMakeCache.txt" ]]; then
  CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTIRVASSO_FUZZ=ON >/dev/null
fi
helpers=()
[[ " ${targets[*]} " == *" fuzz_bitmap_region "* ]] && helpers=(make_region_seeds)
cmake --build "$build" --target "${targets[@]}" "${helpers[@]}" -j "$(nproc)"

fixtures=$top/tests/fixtures
seeds_of() {
  case "$1" in
    fuzz_sniff) echo "$fixtures/media" "$fixtures/image" ;;
    fuzz_tga) echo "$fixtures/image/"*.tga "$fixtures/media/sample.tga" ;;
    fuzz_still_picture) echo "$fixtures/image" "$fixtures/media/"sample.{jpg,bmp,gif,tga,png,webp,tif,ico,svg,heic,avif,pdf} \
      "$fixtures/media/animated.gif" ;;
    fuzz_rtf) echo "$fixtures/rtf/"*.rtf ;;
    fuzz_connection_text) echo "$work/fuzz_connection_text/seeds" ;;
    fuzz_bitmap_region) echo "$work/fuzz_bitmap_region/seeds" ;;
  esac
}

# Each seed line of the connection texts becomes a UTF-16LE input.
connection_seeds() {
  local out=$work/fuzz_connection_text/seeds n=0 line
  mkdir -p "$out"
  while IFS= read -r line; do
    [[ -z "$line" || "$line" == \#* ]] && continue
    n=$((n + 1))
    printf '%s' "$line" | iconv -f UTF-8 -t UTF-16LE >"$out/seed-$n"
  done <"$top/tests/fuzz/seeds/connection_text.txt"
}

# Corners and middles of the skin artwork and of the small picture fixtures, as region inputs.
region_seeds() {
  local out=$work/fuzz_bitmap_region/seeds
  rm -rf "$out"
  mkdir -p "$out"
  QT_QPA_PLATFORM=offscreen "$build/tests/fuzz/make_region_seeds" "$out" "$top/res/skin/"*.svg \
    "$fixtures/image/"picture.{png,bmp,gif} "$fixtures/image/"{alpha,grey}.png >/dev/null
}

export ASAN_OPTIONS=${ASAN_OPTIONS:-halt_on_error=1:detect_leaks=1:allocator_may_return_null=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$top/tests/sanitizers/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen

failed=0
for target in "${targets[@]}"; do
  dir=$work/$target
  mkdir -p "$dir/corpus" "$dir/artifacts" "$dir/logs"
  [[ "$target" == fuzz_connection_text ]] && connection_seeds
  [[ "$target" == fuzz_bitmap_region ]] && region_seeds
  # shellcheck disable=SC2046
  seed_inputs=$(seeds_of "$target")
  seed_dir=$dir/seed-corpus
  rm -rf "$seed_dir"
  mkdir -p "$seed_dir"
  for seed in $seed_inputs; do
    if [[ -d "$seed" ]]; then cp "$seed"/* "$seed_dir/" 2>/dev/null || true; else cp "$seed" "$seed_dir/"; fi
  done
  rm -f "$seed_dir"/*.sh "$seed_dir"/README
  options=(-max_total_time="$seconds" -print_final_stats=1 -artifact_prefix="$dir/artifacts/" -max_len=65536 -timeout=25 -rss_limit_mb=4096)
  rm -f "$dir/logs/"*.log
  status=0
  if [[ "$jobs" -gt 1 ]]; then
    (cd "$dir/logs" && "$build/tests/fuzz/$target" "${options[@]}" -jobs="$jobs" -workers="$jobs" "$dir/corpus" "$seed_dir" \
      >"$dir/logs/main.log" 2>&1) || status=$?
  else
    "$build/tests/fuzz/$target" "${options[@]}" "$dir/corpus" "$seed_dir" >"$dir/logs/fuzz-0.log" 2>&1 || status=$?
  fi
  executions=$(cat "$dir/logs/"fuzz-*.log 2>/dev/null | sed -n 's/^stat::number_of_executed_units: *//p' | awk '{s += $1} END {print s + 0}')
  coverage=$(cat "$dir/logs/"fuzz-*.log 2>/dev/null | sed -n 's/.* cov: \([0-9]*\) ft: \([0-9]*\).*/\1 \2/p' | sort -n | tail -1)
  printf '%-22s %12s executions  coverage %s edges, %s features  corpus %s inputs\n' "$target" "$executions" \
    "${coverage%% *}" "${coverage##* }" "$(find "$dir/corpus" -type f | wc -l)"
  if [[ $status -ne 0 ]] || compgen -G "$dir/artifacts/*" >/dev/null; then
    echo "$target: FINDING (exit $status); the log:" >&2
    tail -n 60 "$dir/logs/"fuzz-*.log >&2 || true
    ls "$dir/artifacts" >&2 || true
    failed=1
  fi
done
exit $failed
