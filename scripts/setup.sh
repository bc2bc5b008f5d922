#!/usr/bin/env bash
# Installs everything Orza needs to build, run and test on a Debian 12 machine.
# Safe to run any number of times: it installs only what is missing.
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)

# Build and runtime libraries, test tools and the desktop validators.
packages=(
  build-essential cmake ninja-build pkg-config git
  libgtk-4-dev libadwaita-1-dev libwebkitgtk-6.0-dev
  libcmark-gfm-dev libcmark-gfm-extensions-dev cmark-gfm
  libuchardet-dev libicu-dev libfontconfig-dev
  libgtest-dev libgmock-dev libbenchmark-dev libxtst-dev
  clang libclang-rt-14-dev clang-format
  gettext xvfb xauth dbus dbus-daemon imagemagick python3-xlib python3-numpy
  shared-mime-info desktop-file-utils appstream gsettings-desktop-schemas
  libglib2.0-bin fonts-dejavu-core poppler-utils python3
  librsvg2-bin x11-utils libxml2-utils dpkg-dev xdg-utils libxtst-dev
  fonts-noto-color-emoji
  nodejs npm
)

missing=()
for p in "${packages[@]}"; do
  # npm ships inside some nodejs builds; a working npm command is as good as the package.
  if [ "$p" = npm ] && command -v npm >/dev/null 2>&1; then continue; fi
  if [ "$p" = nodejs ] && command -v node >/dev/null 2>&1; then continue; fi
  status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
  [ "$status" = "install ok installed" ] || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  if [ "$(id -u)" -eq 0 ]; then sudo=(); else sudo=(sudo); fi
  export DEBIAN_FRONTEND=noninteractive
  "${sudo[@]}" apt-get update -q
  "${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

# The page libraries (highlight.js, KaTeX, mermaid) and the emoji shortcodes (gemoji) come from
# npm, pinned by package-lock.json; the build compiles them into the program.
stamp="$top/node_modules/.orza-lock"
if [ ! -f "$stamp" ] || ! cmp -s "$top/package-lock.json" "$stamp"; then
  echo "setup: installing page assets from package-lock.json"
  (cd "$top" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
  cp "$top/package-lock.json" "$stamp"
fi
