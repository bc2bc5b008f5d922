#!/usr/bin/env bash
# Screenshots of the real application for the README: light, dark, with the find bar open,
# with the table of contents hidden and at zoom 1.4, and a document in English, Arabic and
# Hebrew (docs/mixed-direction.md) in English and in a right-to-left interface. Each one is a
# fresh `orza` on a private display and session bus, driven through its exported window actions.
#   scripts/app-screenshots.sh [FILE] [OUTDIR]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
file=$(realpath "${1:-$top/docs/sample.md}")
out=$(realpath -m "${2:-$top/docs/screenshots}")
mkdir -p "$out"

if [ -z "${ORZA_SHOT_INNER:-}" ]; then
  ORZA_SHOT_INNER=1 exec "$top/tests/run-gui.sh" "$0" "$file" "$out"
fi

window_action() { # action name on the instance's first window
  gdbus call --session --dest app.orza.Orza --object-path /app/orza/Orza/window/1 \
    --method org.gtk.Actions.Activate "$1" '[]' '{}' >/dev/null
}

shot() { # name, TOC visible, zoom, colour scheme, actions… (the document is $file)
  local name=$1 toc=$2 zoom=$3 scheme=$4
  shift 4
  local config
  config=$(mktemp -d)
  mkdir -p "$config/orza"
  printf '[Orza]\nTOCVisible=%s\nPageZoom=%s\n[ORZADocumentWindow]\nWidth=1100\nHeight=760\n' \
    "$toc" "$zoom" >"$config/orza/preferences.ini"
  XDG_CONFIG_HOME=$config ADW_DEBUG_COLOR_SCHEME=$scheme G_MESSAGES_DEBUG=orza-render \
    "$top/build/orza" "$file" >"$config/log" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do grep -q "rendered " "$config/log" && break; sleep 0.1; done
  for action in "$@"; do window_action "$action"; done
  sleep 1.5
  local id
  id=$(xwininfo -root -tree | awk -v n="\"$(basename "$file")\"" 'index($0, n) {print $1; exit}')
  import -window "$id" "$out/app-$name.png"
  kill "$pid"
  wait "$pid" 2>/dev/null || true
  rm -rf "$config"
  echo "wrote $out/app-$name.png"
}

shot light true 1.0 prefer-light
shot dark true 1.0 prefer-dark
shot find true 1.0 prefer-light show-find
shot toc-hidden false 1.0 prefer-light
shot zoom true 1.4 prefer-light

file=$(realpath "$top/docs/mixed-direction.md")
shot mixed-direction true 1.0 prefer-light
LANGUAGE=ar shot mixed-direction-rtl true 1.0 prefer-light
