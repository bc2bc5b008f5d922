#!/usr/bin/env bash
# Builds the libFuzzer targets with clang and runs each one: `smoke` for a few seconds each
# (part of `make test`), `long` for ten minutes each.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
mode=${1:-smoke}
build="$top/build/fuzz"
if ! ls "$top"/fuzz/*.cpp >/dev/null 2>&1; then
  echo "fuzz: no fuzz targets"
  exit 0
fi
CC=clang CXX=clang++ cmake -S "$top" -B "$build" -G Ninja -DORZA_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)"
case "$mode" in
  smoke) seconds=${FUZZ_SECONDS:-15} ;;
  long) seconds=${FUZZ_SECONDS:-600} ;;
  *) echo "usage: fuzz.sh smoke|long" >&2; exit 2 ;;
esac
mkdir -p "$top/fuzz/findings"
# libFuzzer runs on one thread: the fuzzers run side by side, one for each core, each for the
# whole of its time. Each one's output is printed once it ends, so the reports stay whole.
jobs=${FUZZ_JOBS:-$(nproc)}
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

# Runs fuzzer $1 for $seconds; its report goes to $logs/<name>.out, its status to .status.
run_fuzzer() {
  local target=$1 name corpus work
  name=$(basename "$target")
  corpus="$top/fuzz/corpus/${name#fuzz-}"
  work=$(mktemp -d)
  {
    echo "fuzz: $name for ${seconds}s"
    if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
         -artifact_prefix="$top/fuzz/findings/$name-" -print_final_stats=1 "$work" "$corpus" \
         2> "$work.log"; then
      tail -40 "$work.log"
      echo 1 > "$logs/$name.status"
    else
      grep -E 'stat::number_of_executed_units' "$work.log" || true
      echo 0 > "$logs/$name.status"
    fi
  } > "$logs/$name.out"
  rm -rf "$work" "$work.log"
}

targets=()
for target in "$build"/fuzz-*; do
  [ -x "$target" ] && targets+=("$target")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "fuzz: no fuzz target was built in $build" >&2
  exit 1
fi
for target in "${targets[@]}"; do
  while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
    wait -n || true
  done
  run_fuzzer "$target" &
done
wait
status=0
for target in "${targets[@]}"; do
  name=$(basename "$target")
  cat "$logs/$name.out"
  [ "$(cat "$logs/$name.status" 2>/dev/null)" = 0 ] || status=1
done
exit $status
