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
status=0
ran=0
for target in "$build"/fuzz-*; do
  [ -x "$target" ] || continue
  name=$(basename "$target")
  ran=$((ran + 1))
  corpus="$top/fuzz/corpus/${name#fuzz-}"
  work=$(mktemp -d)
  echo "fuzz: $name for ${seconds}s"
  if ! "$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=4096 \
       -artifact_prefix="$top/fuzz/findings/$name-" -print_final_stats=1 "$work" "$corpus" \
       2> "$work.log"; then
    tail -40 "$work.log"
    status=1
  else
    grep -E 'stat::number_of_executed_units' "$work.log" || true
  fi
  rm -rf "$work" "$work.log"
done
if [ "$ran" -eq 0 ]; then
  echo "fuzz: no fuzz target was built in $build" >&2
  exit 1
fi
exit $status
