#!/usr/bin/env bash
# Screenshots of the real application for the README: light, dark, with the find bar open,
# with the table of contents hidden, at zoom 1.4, with the marks of a save by another program,
# with the heading picker filtered by a few letters, and a document in English, Arabic and
# Hebrew (docs/mixed-direction.md). Each one is a
# fresh `orza` on a private display and session bus, driven through its exported window actions
# and, where a reader would type, the keyboard; a shot that saves the file shows a copy of it.
#   scripts/app-screenshots.sh [FILE] [OUTDIR]     (ONLY="changes headings" for some of them)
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

# Steps a shot may take besides a window action (one of these names, with an "@" before it).
save_change() { # another program saves the file by rename, changing two blocks
  local before
  before=$(grep -c "rendered " "$config/log")
  sed -i -e 's/Paragraphs flow at a comfortable line length./Paragraphs flow at a line length that is easy on the eyes./' \
    -e 's/Learn to read your mind/Learn to read the mind of its reader/' "$copy"
  for _ in $(seq 100); do [ "$(grep -c "rendered " "$config/log")" -gt "$before" ] && break; sleep 0.1; done
  sleep 0.3
}
type_heading() { # types into the window as the reader would (the heading picker's field)
  xdotool search --sync --name "$(basename "$file")" windowfocus --sync type --delay 80 "tbl"
}

shot() { # name, TOC visible, zoom, colour scheme, steps…
  local name=$1 toc=$2 zoom=$3 scheme=$4
  shift 4
  if [ -n "${ONLY:-}" ] && [[ " $ONLY " != *" $name "* ]]; then return; fi
  config=$(mktemp -d)
  mkdir -p "$config/orza"
  copy=$file
  if [[ " $* " == *" @save_change "* ]]; then # saved: a copy, with what lies beside it
    mkdir -p "$config/doc"
    cp -r "$(dirname "$file")/." "$config/doc/"
    copy="$config/doc/$(basename "$file")"
  fi
  printf '[Orza]\nTOCVisible=%s\nPageZoom=%s\n[ORZADocumentWindow]\nWidth=1100\nHeight=760\n' \
    "$toc" "$zoom" >"$config/orza/preferences.ini"
  XDG_CONFIG_HOME=$config XDG_STATE_HOME=$config/state ADW_DEBUG_COLOR_SCHEME=$scheme \
    G_MESSAGES_DEBUG=orza-render "$top/build/orza" "$copy" >"$config/log" 2>&1 &
  local pid=$!
  for _ in $(seq 100); do grep -q "rendered " "$config/log" && break; sleep 0.1; done
  for step in "$@"; do
    case $step in
    @*) "${step#@}" ;;
    *) window_action "$step" ;;
    esac
  done
  sleep "${settle:-1.5}"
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
# The marks fade after about three seconds: taken while they show in full.
settle=0.2 shot changes true 1.0 prefer-light @save_change
shot headings true 1.0 prefer-dark show-headings @type_heading

file=$(realpath "$top/docs/mixed-direction.md")
shot mixed-direction true 1.0 prefer-light
