#!/usr/bin/env bash
# Times orza-render against the bare cmark-gfm command with the same settings on generated
# documents of about 60 KB, 1 MB and 10 MB, and prints the ratio of the medians.
#
#   scripts/bench-render.sh [BUILD]      (BUILD defaults to build/)
#
# The two commands run alternately, so load on the machine affects both alike. The first row,
# an empty file, is process start-up alone: orza-render loads more shared libraries (GLib,
# ICU, uchardet), which weighs on the smallest file.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
tool="$build/tools/orza-render"
generator="$build/bench/ConversionBench"
for f in "$tool" "$generator"; do
  [ -x "$f" ] || { echo "bench-render: $f is missing; run make bench" >&2; exit 1; }
done
command -v cmark-gfm >/dev/null || { echo "bench-render: cmark-gfm is missing; run scripts/setup.sh" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$generator" --write-documents="$work" >/dev/null
# An empty file shows what process start-up alone costs each command.
: >"$work/empty.md"

cmark=(cmark-gfm -e table -e strikethrough -e autolink -e tasklist -e tagfilter -e footnotes
       --unsafe --validate-utf8 -t html)

# Wall time of one run in microseconds.
elapsed() {
  local start end
  start=$(date +%s%N)
  "$@" >/dev/null
  end=$(date +%s%N)
  echo $(((end - start) / 1000))
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-14s %6s %12s %12s %7s\n' file runs orza-render cmark-gfm ratio
for doc in empty small-60k medium-1m large-10m; do
  file="$work/$doc.md"
  case "$doc" in
    empty | small-*) runs=${RUNS_SMALL:-41} ;;
    medium-*) runs=${RUNS_MEDIUM:-21} ;;
    *) runs=${RUNS_LARGE:-9} ;;
  esac
  # One untimed run of each warms the page cache and the dynamic loader.
  "$tool" "$file" >/dev/null
  "${cmark[@]}" "$file" >/dev/null
  : >"$work/a"
  : >"$work/b"
  for ((i = 0; i < runs; i++)); do
    elapsed "$tool" "$file" >>"$work/a"
    elapsed "${cmark[@]}" "$file" >>"$work/b"
  done
  a=$(median <"$work/a")
  b=$(median <"$work/b")
  awk -v doc="$doc" -v runs="$runs" -v a="$a" -v b="$b" \
    'BEGIN { printf "%-14s %6d %10.2fms %10.2fms %6.3fx\n", doc, runs, a / 1000, b / 1000, a / b }'
done
