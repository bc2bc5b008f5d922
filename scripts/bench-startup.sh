#!/usr/bin/env bash
# Cold start and memory of the real application, on a private display and session bus.
#   scripts/bench-startup.sh [RUNS]
#   CONFIGS="default fresh" scripts/bench-startup.sh   (only these configurations; all by default)
#   ORZA_BIN=path/to/orza scripts/bench-startup.sh     (another build, to compare two)
# For each configuration it reports:
#   - first render: from exec of `orza medium.md` (about 60 KB) to the render timing line,
#     median of RUNS starts;
#   - PSS summed over the application and its WebKit processes with that one document open,
#     and after nine more documents were opened in the same instance, then the same split by
#     process kind (the application, its web processes, the network process).
# Every start shares one cache folder (GL shader and web caches), as on a desktop; "fresh"
# gives each start an empty one, as the first start after installing or in a new session.
# CONFIGS (comma- or space-separated names, default all) picks configurations; ORZA_BIN another
# build's executable. With SMAPS_DIR set, the smaps_rollup and the largest PSS mappings of every
# process are written there at both points.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
runs=${1:-5}
orza=${ORZA_BIN:-$top/build/orza}
configs=${CONFIGS:-all}
configs=${configs//,/ }

if [ -z "${ORZA_BENCH_INNER:-}" ]; then
  ORZA_BENCH_INNER=1 exec "$top/tests/run-gui.sh" "$0" "$runs"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# A ~60 KB document: the sample's features repeated, every copy with headings of its own.
sample="$top/docs/sample.md"
[ -f "$sample" ] || sample="$top/tests/gui/AppTest.cpp" # any text will do without the sample
: >"$work/medium.md"
i=0
while [ "$(stat -c %s "$work/medium.md")" -lt 61440 ]; do
  i=$((i + 1))
  printf '\n# Part %d\n\n' "$i" >>"$work/medium.md"
  sed -e '/^---$/,/^---$/d' "$sample" >>"$work/medium.md"
done
for n in $(seq 2 10); do cp "$work/medium.md" "$work/doc$n.md"; done

now_ms() { date +%s%3N; }

tree_pids() { # a process and all its descendants
  local pids=($1) frontier=($1)
  while [ ${#frontier[@]} -gt 0 ]; do
    local next=()
    for p in "${frontier[@]}"; do
      for c in $(cat /proc/"$p"/task/*/children 2>/dev/null); do next+=("$c"); pids+=("$c"); done
    done
    frontier=("${next[@]}")
  done
  echo "${pids[@]}"
}

pss_kb() { awk '/^Pss:/ {print $2}' /proc/"$1"/smaps_rollup 2>/dev/null || echo 0; }

pss_tree() { # PSS in MB of a process and all its descendants
  local total=0 kb
  for p in $(tree_pids "$1"); do
    kb=$(pss_kb "$p")
    total=$((total + ${kb:-0}))
  done
  echo $((total / 1024))
}

pss_split() { # "app A web W×N network K" in MB
  local app=0 web=0 webs=0 net=0 other=0 kb name
  for p in $(tree_pids "$1"); do
    kb=$(pss_kb "$p")
    kb=${kb:-0}
    name=$(cat /proc/"$p"/comm 2>/dev/null || echo gone)
    case "$name" in
    WebKitWebProces*) web=$((web + kb)) webs=$((webs + 1)) ;;
    WebKitNetworkPr*) net=$((net + kb)) ;;
    *) if [ "$p" = "$1" ]; then app=$((app + kb)); else other=$((other + kb)); fi ;;
    esac
  done
  printf 'app %d, web %d in %d, network %d, other %d MB' $((app / 1024)) $((web / 1024)) "$webs" \
    $((net / 1024)) $((other / 1024))
}

dump_smaps() { # root pid, label
  [ -n "${SMAPS_DIR:-}" ] || return 0
  mkdir -p "$SMAPS_DIR"
  for p in $(tree_pids "$1"); do
    local f="$SMAPS_DIR/$2-$p-$(cat /proc/"$p"/comm 2>/dev/null)"
    cat /proc/"$p"/smaps_rollup >"$f.rollup" 2>/dev/null || continue
    # PSS per mapping name, largest first ([anon] for nameless ones).
    awk '/^[0-9a-f]+-[0-9a-f]+ / {name = (NF >= 6 ? $6 : "[anon]")} /^Pss:/ {pss[name] += $2}
         END {for (n in pss) printf "%8d kB  %s\n", pss[n], n}' /proc/"$p"/smaps 2>/dev/null |
      sort -rn | head -25 >"$f.maps"
  done
}

wait_for_lines() { # log, count, timeout in tenths of a second
  for _ in $(seq "$3"); do
    [ "$(grep -c 'rendered ' "$1" 2>/dev/null || true)" -ge "$2" ] && return 0
    sleep 0.01
  done
  return 1
}

one_config() { # name, label, env assignments…
  local name=$1 label=$2
  shift 2
  case " $configs " in *" all "* | *" $name "*) ;; *) return 0 ;; esac
  local starts=() pss1=0 pss10=0 split1="" split10=""
  for run in $(seq "$runs"); do
    local config="$work/config-$run" log="$work/log-$run" cache=()
    rm -rf "$config" && mkdir -p "$config"
    if [ "$name" = fresh ]; then
      mkdir -p "$work/cache-$run" && cache=(XDG_CACHE_HOME="$work/cache-$run")
    fi
    local t0
    t0=$(now_ms)
    env "$@" "${cache[@]}" XDG_CONFIG_HOME="$config" G_MESSAGES_DEBUG=orza-render \
      "$orza" "$work/medium.md" >"$log" 2>&1 &
    local pid=$!
    wait_for_lines "$log" 1 3000 || { echo "$label: no render line"; kill $pid; return; }
    starts+=($(($(now_ms) - t0)))
    if [ "$run" -eq "$runs" ]; then
      sleep 2
      pss1=$(pss_tree $pid)
      split1=$(pss_split $pid)
      dump_smaps $pid "$name-one"
      env "$@" "${cache[@]}" XDG_CONFIG_HOME="$config" "$orza" "$work"/doc{2..10}.md >/dev/null 2>&1
      wait_for_lines "$log" 10 6000 || echo "$label: only $(grep -c 'rendered ' "$log") documents"
      sleep 3
      pss10=$(pss_tree $pid)
      split10=$(pss_split $pid)
      dump_smaps $pid "$name-ten"
    fi
    kill $pid
    wait $pid 2>/dev/null || true
  done
  local median
  median=$(printf '%s\n' "${starts[@]}" | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}')
  printf '%-40s first render %5d ms (runs: %s)  PSS one %4d MB  ten %4d MB\n' \
    "$label" "$median" "${starts[*]}" "$pss1" "$pss10"
  printf '%-40s one: %s\n%-40s ten: %s\n' "" "$split1" "" "$split10"
}

echo "document: $(stat -c %s "$work/medium.md") bytes; $runs starts per configuration"
one_config default "default" ORZA_BENCH=1
one_config fresh "default, empty caches every start" ORZA_BENCH=1
one_config gl "GDK_DEBUG= (GTK's own GL choice)" GDK_DEBUG=
one_config cairo "GSK_RENDERER=cairo" GSK_RENDERER=cairo
one_config nocompositing "WEBKIT_DISABLE_COMPOSITING_MODE=1" WEBKIT_DISABLE_COMPOSITING_MODE=1
one_config cairo-nocompositing "cairo + compositing off" GSK_RENDERER=cairo \
  WEBKIT_DISABLE_COMPOSITING_MODE=1
# Measured, not shipped: the page script runs several times slower without the JIT.
one_config nojit "JSC_useJIT=0" JSC_useJIT=0
