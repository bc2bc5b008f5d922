#!/usr/bin/env bash
# Runs every benchmark of the project and prints one table of the figures beside their goals.
# Raw output and each benchmark's JSON land in build/bench-results/; the table is also
# written there as summary.json.
#   scripts/bench.sh            (once the orza-benchmarks target is built; `make bench` does both)
set -uo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD:-$top/build}
out="$build/bench-results"
mkdir -p "$out"
gui="$top/tests/run-gui.sh"

run_bench() { # name[:results name], needs display (0/1), extra flags…
  local binary="$build/bench/${1%%:*}" name=${1#*:} display=$2
  shift 2
  [ -x "$binary" ] || { echo "bench: $name is not built" >&2; return; }
  echo "bench: $name" >&2
  local cmd=("$binary" --benchmark_out="$out/$name.json" --benchmark_out_format=json "$@")
  if [ "$display" = 1 ]; then cmd=("$gui" "${cmd[@]}"); fi
  "${cmd[@]}" >"$out/$name.txt" 2>&1 || echo "bench: $name failed (see $out/$name.txt)" >&2
}

# Single runs of these vary by 15% on a shared machine; the table takes the median of five.
run_bench ConversionBench 0 --benchmark_filter='BM_Decode|BM_DocumentHTMLMake|BM_BareLibrary' \
  --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
# Texts made to defeat the math and emoji scans, one run per size.
run_bench ConversionBench:ConversionPathological 0 --benchmark_filter='BM_Pathological'
run_bench DocumentReloadBench 0
run_bench PageRenderBench 1
run_bench RenderViewBench 1
run_bench SchemeBench 1
run_bench WindowBench 1 --benchmark_filter='-memoryAfterManyWindows'
# In a process of its own: the web process keeps what the benchmarks before it left behind for
# a while, which would make the first figure of the cycles anything between 200 and 400 MB.
run_bench WindowBench:WindowBenchCycles 1 --benchmark_filter='memoryAfterManyWindows'
run_bench StartupBench 1
run_bench LargeDocumentBench 1
run_bench ReadingBench 0
run_bench ChangeMarksBench 1
echo "bench: conversion against the bare library" >&2
"$top/scripts/bench-render.sh" >"$out/bench-render.txt" 2>&1 || echo "bench: bench-render.sh failed" >&2
echo "bench: cold start and memory" >&2
CONFIGS=default "$top/scripts/bench-startup.sh" 3 >"$out/bench-startup.txt" 2>&1 ||
  echo "bench: bench-startup.sh failed" >&2

# What a person sees, beside the bare engine's floors in the same run: the shared pixel
# harness (PIXEL_BENCH, or ../shared/bench beside the main checkout) times the launch to the
# first stable frame of rendered pixels and sums the memory of the whole process tree.
pixels=${PIXEL_BENCH:-}
for candidate in "$top/../shared/bench" "$top/../../shared/bench"; do
  [ -n "$pixels" ] || { [ -x "$candidate/run.sh" ] && pixels=$candidate; }
done
if [ -n "$pixels" ] && [ -x "$pixels/run.sh" ]; then
  echo "bench: pixels, launch to rendered and memory beside the engine's floors" >&2
  rm -f "$out/pixels.json"
  export PEERS_OUT="$out/pixels"
  { "$pixels/run.sh" "$build/orza" --docs medium.md --runs 5 --out "$out/pixels.json" &&
    "$pixels/run.sh" "$build/orza" --peers orza,floor-cairo --docs large.md --runs 3 --quiet 8 \
      --reload-timeout 20 --out "$out/pixels.json"; } >"$out/pixels.txt" 2>&1 ||
    echo "bench: the pixel harness failed (see $out/pixels.txt)" >&2
else
  echo "bench: no pixel harness found (set PIXEL_BENCH to its folder)" >&2
fi

python3 "$top/scripts/bench-summary.py" "$out"
