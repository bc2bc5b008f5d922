#!/usr/bin/env bash
# Measures how early a web process that the viewer has just started may die without taking the
# viewer with it. Opens five windows, kills the shared web process, then kills the first of its
# replacements DELAY milliseconds after it appears, for each DELAY given, a few times each.
# Run on a display and session bus of its own:
#   tests/run-gui.sh scripts/early-crash.sh build/orza 0 100 200 400 700 1000 1500
set -uo pipefail
viewer=$1
shift
tries=${TRIES:-5}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for i in 1 2 3 4 5; do printf '# Window %s\n\nSome text.\n' "$i" >"$work/w$i.md"; done

# The web processes under `parent`, newest last.
web_processes() {
  ps -o pid=,comm= --ppid "$1" --sort=start_time | awk '$2 ~ /^WebKitWebProces/ {print $1}'
}

for delay in "$@"; do
  survived=0
  for ((try = 0; try < tries; try++)); do
    XDG_CONFIG_HOME="$work/config" "$viewer" "$work"/w*.md >"$work/log" 2>&1 &
    pid=$!
    # Up once every window has a page: the shared process is the only one.
    for _ in $(seq 200); do [ "$(web_processes $pid | wc -l)" -ge 1 ] && break; sleep 0.05; done
    sleep 2
    shared=$(web_processes $pid | head -1)
    kill -KILL "$shared"
    replacement=
    for _ in $(seq 2000); do
      replacement=$(web_processes $pid | grep -vx "$shared" | head -1)
      [ -n "$replacement" ] && break
      sleep 0.001
    done
    sleep "$(awk "BEGIN {print $delay / 1000}")"
    kill -KILL "$replacement" 2>/dev/null
    sleep 3
    if kill -0 "$pid" 2>/dev/null; then
      survived=$((survived + 1))
      kill "$pid"
    fi
    wait "$pid" 2>/dev/null
    grep -q readPIDFromPeer "$work/log" && echo "delay ${delay} ms: $(grep -o 'readPIDFromPeer[^.]*' "$work/log" | head -1)"
  done
  echo "delay ${delay} ms: the viewer survived ${survived} of ${tries}"
done
