#!/usr/bin/env bash
# Checks Orza's installation: installs the build into a temporary prefix, validates the desktop
# files, checks that the desktop maps every Markdown file name to Orza, runs the installed tools
# away from the build tree, builds the Debian package and compares its dependencies with what
# the binaries link, and finally opens a document with the installed viewer on a private display,
# directly, through D-Bus activation and through xdg-open.
#   tests/install-check.sh [BUILD_DIR]
set -euo pipefail

top=$(cd "$(dirname "$0")/.." && pwd)
app_id=app.orza.Orza

say() { echo "install-check: $*"; }
fail() {
  echo "install-check: FAIL: $*" >&2
  exit 1
}

# Waits up to $1 seconds for the command after it to succeed.
wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@"; do
    [ $SECONDS -lt $deadline ] || return 1
    sleep 0.2
  done
}

# Top-level X windows that are mapped and belong to process $1.
windows_of() {
  local pid=$1 id
  for id in $(xwininfo -root -children | awk '/^ +0x/{print $1}'); do
    [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null)" = "_NET_WM_PID(CARDINAL) = $pid" ] || continue
    case $(xwininfo -id "$id") in *"Map State: IsViewable"*) echo "$id" ;; esac
  done
  return 0
}
has_window() { [ -n "$(windows_of "$1")" ]; }

# True once window $1 shows more than a blank page below its header bar: rendered text brings
# dozens of anti-aliased shades, an empty page a handful of flat colours.
page_painted() {
  local id=$1 height colours
  height=$(xwininfo -id "$id" | sed -n 's/^ *Height: //p')
  import -window "$id" "$work/window.png" 2>/dev/null || return 1
  colours=$(convert "$work/window.png" -crop "x$((height - 60))+0+60" +repage -format %k info:)
  [ "$colours" -gt 24 ]
}

# The process that owns the application's name on the session bus, or nothing.
bus_owner() {
  gdbus call --session --dest org.freedesktop.DBus --object-path /org/freedesktop/DBus \
    --method org.freedesktop.DBus.GetConnectionUnixProcessID "$app_id" 2>/dev/null |
    sed -n 's/^(uint32 \([0-9]*\),)$/\1/p'
}
bus_owned() { [ -n "$(bus_owner)" ]; }

# Ends the viewer that owns the bus name (one this run started) and waits until it is gone.
stop_bus_owner() {
  local pid
  pid=$(bus_owner)
  [ -n "$pid" ] || return 0
  kill "$pid" 2>/dev/null || true
  wait_for 10 bash -c "! kill -0 $pid 2>/dev/null" || kill -9 "$pid" 2>/dev/null || true
}

# --- Run on the private display (tests/run-gui.sh re-enters the script here). ---------------
if [ "${1:-}" = --on-display ]; then
  build=$2 prefix=$3 work=$4 sample=$5
  export G_MESSAGES_DEBUG=orza-app,orza-render

  # 1. Launched directly: a window appears and the page reports a finished render.
  "$prefix/bin/orza" "$sample" >"$work/orza.log" 2>&1 &
  pid=$!
  if ! wait_for 60 has_window "$pid"; then
    cat "$work/orza.log" >&2
    fail "the installed orza showed no window for $sample"
  fi
  if ! wait_for 60 grep -Eq 'rendered [0-9]+ bytes' "$work/orza.log"; then
    cat "$work/orza.log" >&2
    fail "the installed orza showed a window but never finished rendering $sample"
  fi
  window=$(windows_of "$pid" | head -1)
  wait_for 30 page_painted "$window" || fail "the installed orza rendered $sample but the page stays blank"
  cp "$work/window.png" "$build/install-check.png"
  say "direct launch: window $window shows the page; screenshot in $build/install-check.png"
  # GtkApplication reads style.css at the application's resource path as the widgets' own style
  # sheet; a page style sheet there is parsed as GTK CSS and can restyle the window.
  if grep -q 'Theme parser error' "$work/orza.log"; then
    say "WARNING: GTK parsed a style sheet it was not meant for ($(grep -c 'Theme parser error' "$work/orza.log") errors), e.g.:"
    grep -m 2 'Theme parser error' "$work/orza.log" >&2
  fi
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true

  # 2. Opened the way the file manager does: GIO sees DBusActivatable=true and asks the session
  #    bus, which starts the installed service file's command.
  gio mime text/markdown "$app_id.desktop" >/dev/null
  cp "$sample" "$work/opened.mdown"
  gio open "$work/opened.mdown" || fail "gio open could not launch Orza for a .mdown file"
  wait_for 60 bus_owned || fail "D-Bus activation did not start Orza"
  wait_for 60 has_window "$(bus_owner)" || fail "D-Bus activated Orza showed no window"
  say "D-Bus activation: $prefix/bin/orza --gapplication-service opened the file"
  stop_bus_owner

  # 3. xdg-open as a desktop session runs it: it hands the file to GIO, which honours the
  #    default set above. (Outside a known desktop xdg-open asks file(1), which calls Markdown
  #    text/plain, so no Markdown viewer is chosen there.)
  cp "$sample" "$work/default.md"
  XDG_CURRENT_DESKTOP=GNOME xdg-open "$work/default.md" >"$work/xdg-open.log" 2>&1 || {
    cat "$work/xdg-open.log" >&2
    fail "xdg-open failed for a .md file"
  }
  wait_for 60 bus_owned || fail "xdg-open did not start Orza for a .md file"
  wait_for 60 has_window "$(bus_owner)" || fail "Orza started by xdg-open showed no window"
  say "xdg-open: Orza opened the file"
  stop_bus_owner
  exit 0
fi

# --- Everything that needs no display. ------------------------------------------------------
build=$(cd "${1:-$top/build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/orza-install-XXXXXX")
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix

say "installing into a temporary prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log" 2>&1 || {
  cat "$work/install.log" >&2
  fail "cmake --install failed"
}

share=$prefix/share
expected=(
  bin/orza
  bin/orza-render
  share/applications/$app_id.desktop
  share/dbus-1/services/$app_id.service
  share/metainfo/$app_id.metainfo.xml
  share/icons/hicolor/scalable/apps/$app_id.svg
  share/icons/hicolor/symbolic/apps/$app_id-symbolic.svg
  share/mime/packages/$app_id.xml
  share/man/man1/orza.1.gz
  share/man/man1/orza-render.1.gz
  share/doc/orza/copyright
)
for language in $(grep -v '^#' "$top/po/LINGUAS"); do
  expected+=("share/locale/$language/LC_MESSAGES/orza.mo")
done
for f in "${expected[@]}"; do
  [ -f "$prefix/$f" ] || fail "the install lacks $f"
done
for f in bin/orza bin/orza-render; do
  [ -x "$prefix/$f" ] || fail "$f is not executable"
done

say "validating the desktop entry, the metainfo and the MIME package"
desktop-file-validate "$share/applications/$app_id.desktop" || fail "desktop-file-validate"
appstreamcli validate --no-net --explain "$share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli validate"
xmllint --noout "$share/mime/packages/$app_id.xml" || fail "the MIME package is not well-formed XML"
# The desktop entry and the metainfo carry the translations.
grep -q '^GenericName\[de\]=' "$share/applications/$app_id.desktop" ||
  fail "the desktop entry has no German name"
grep -q '<summary xml:lang="de">' "$share/metainfo/$app_id.metainfo.xml" ||
  fail "the metainfo has no German summary"

# Both launchers must name the installed binary, not whatever orza the PATH holds.
grep -qx "Exec=$prefix/bin/orza %U" "$share/applications/$app_id.desktop" ||
  fail "the desktop entry's Exec does not name $prefix/bin/orza"
grep -qx "Exec=$prefix/bin/orza --gapplication-service" "$share/dbus-1/services/$app_id.service" ||
  fail "the D-Bus service's Exec does not name $prefix/bin/orza"
grep -qx "Name=$app_id" "$share/dbus-1/services/$app_id.service" ||
  fail "the D-Bus service does not own $app_id"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
grep -q "<release version=\"$version\"" "$share/metainfo/$app_id.metainfo.xml" ||
  fail "the metainfo has no release entry for version $version"
# Every screenshot the metainfo names must be a file of the repository's docs/screenshots.
if [ -d "$top/docs/screenshots" ]; then
  for shot in $(sed -n 's|.*<image[^>]*>.*/\([^/<]*\)</image>.*|\1|p' "$share/metainfo/$app_id.metainfo.xml"); do
    [ -f "$top/docs/screenshots/$shot" ] || fail "the metainfo names docs/screenshots/$shot, which does not exist"
  done
else
  say "note: docs/screenshots does not exist yet; the screenshot names are not checked"
fi

for icon in "$share/icons/hicolor/scalable/apps/$app_id.svg" \
            "$share/icons/hicolor/symbolic/apps/$app_id-symbolic.svg"; do
  for size in 16 256; do
    rsvg-convert -w $size -h $size "$icon" -o "$work/icon.png" || fail "$icon does not render"
  done
done

for page in orza orza-render; do
  warnings=$(MANWIDTH=80 man --warnings -E UTF-8 -l "$share/man/man1/$page.1.gz" 2>&1 >/dev/null)
  [ -z "$warnings" ] || fail "man page $page(1): $warnings"
done

say "checking that the desktop maps every Markdown file name to Orza"
# Only the temporary prefix and the system folders: no user overrides, no other prefixes.
mime_env=(env XDG_DATA_HOME="$work/empty" XDG_DATA_DIRS="$share:/usr/share"
              XDG_CONFIG_HOME="$work/empty" XDG_CONFIG_DIRS="$work/empty")
[ -f "$share/mime/mime.cache" ] || fail "the install did not refresh the MIME database under its prefix"
for ext in md markdown mdown mkd mkdn MD; do
  printf '# Heading\n\nSome *text*.\n' >"$work/note.$ext"
  type=$("${mime_env[@]}" gio info -a standard::content-type "$work/note.$ext" |
         sed -n 's/^ *standard::content-type: //p')
  [ "$type" = text/markdown ] || fail "note.$ext is $type, not text/markdown"
done
for type in text/markdown text/x-markdown; do
  handlers=$("${mime_env[@]}" gio mime "$type")
  grep -q "^	$app_id.desktop" <<<"$handlers" || fail "Open With does not offer Orza for $type"
done

say "running the installed orza-render away from the build tree"
for bin in orza orza-render; do
  paths=$(readelf -d "$prefix/bin/$bin" | sed -n 's/.*(R\(UN\)\{0,1\}PATH).*\[\(.*\)\]/\2/p')
  case $paths in *"$top"*) fail "$bin still looks for libraries in the source or build tree: $paths" ;; esac
done
cat >"$work/fixture.md" <<'EOF'
---
title: Fixture
---
# Heading

| a | b |
|---|---|
| 1 | 2 |

~~gone~~ and https://example.org
EOF
html=$(cd "$work" && env -i PATH=/usr/bin:/bin "$prefix/bin/orza-render" fixture.md) ||
  fail "orza-render failed on the fixture"
for want in '<h1' '<table' '<del>gone</del>' 'href="https://example.org"' 'Fixture'; do
  grep -qF "$want" <<<"$html" || fail "orza-render's output lacks $want"
done
# The installed programs find their catalogues under share/locale: the front matter's summary
# in German.
html=$(cd "$work" && env -i PATH=/usr/bin:/bin LANGUAGE=de LC_ALL=C.UTF-8 \
  "$prefix/bin/orza-render" fixture.md) || fail "orza-render failed on the fixture in German"
grep -qF '<summary>Vorspann</summary>' <<<"$html" ||
  fail "the installed orza-render does not speak German"
sample=$top/docs/sample.md
if [ -f "$sample" ]; then
  html=$(cd "$work" && env -i PATH=/usr/bin:/bin "$prefix/bin/orza-render" "$sample") ||
    fail "orza-render failed on docs/sample.md"
  [ -n "$html" ] || fail "orza-render gave nothing for docs/sample.md"
else
  say "note: docs/sample.md does not exist yet; the viewer opens the fixture instead"
  sample=$work/fixture.md
fi

say "building the Debian package"
cpack --config "$build/CPackConfig.cmake" -B "$work/package" >"$work/cpack.log" || {
  cat "$work/cpack.log" >&2
  fail "cpack failed"
}
deb=$(ls "$work"/package/orza_*.deb)
depends=$(dpkg-deb -f "$deb" Depends)
# The package names alone, one a line, without version constraints.
depends_names=$(sed 's/ *([^)]*)//g; s/, */\n/g' <<<"$depends")
[ "$(dpkg-deb -f "$deb" Package)" = orza ] || fail "the package is not called orza"
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package version is not $version"
# Every library the installed binaries load must come from a package the .deb depends on, and
# no dependency may be a development package.
libraries=$(ldconfig -p)
for bin in orza orza-render; do
  for lib in $(readelf -d "$prefix/bin/$bin" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
    path=$(awk -v l="$lib" '$1 == l {print $NF; exit}' <<<"$libraries")
    [ -n "$path" ] || fail "$bin needs $lib, which this machine does not have"
    owner=$(dpkg -S "$(readlink -f "$path")" 2>/dev/null || dpkg -S "$path")
    owner=${owner%%:*}
    grep -qxF "$owner" <<<"$depends_names" ||
      fail "$bin needs $lib from $owner, which the package does not depend on"
  done
done
if grep -q -- '-dev$' <<<"$depends_names"; then
  fail "the package depends on a development package: $depends"
fi
# The package holds the same files as the prefix install (less the caches a source install
# refreshes), with the launchers naming /usr/bin.
dpkg-deb -x "$deb" "$work/unpacked"
(cd "$work/unpacked/usr" && find . -type f | sed 's|^\./||' | sort) >"$work/deb-files"
(cd "$prefix" && find . -type f | sed 's|^\./||' | grep -Ev '^share/(mime/[^p]|applications/mimeinfo.cache|icons/hicolor/icon-theme.cache)' | sort) >"$work/prefix-files"
diff -u "$work/prefix-files" "$work/deb-files" || fail "the package and the prefix install differ"
grep -qx 'Exec=/usr/bin/orza %U' "$work/unpacked/usr/share/applications/$app_id.desktop" ||
  fail "the packaged desktop entry does not name /usr/bin/orza"
grep -qx 'Exec=/usr/bin/orza --gapplication-service' \
  "$work/unpacked/usr/share/dbus-1/services/$app_id.service" ||
  fail "the packaged D-Bus service does not name /usr/bin/orza"
say "package $(basename "$deb"): Depends: $depends"

# The viewer is a GApplication once the application shell exists; until then the installed
# binary is a stand-in that opens no window, and the display steps have nothing to look at.
if ! "$prefix/bin/orza" --help-gapplication >/dev/null 2>&1; then
  say "SKIPPED: the installed orza is not the GTK application yet; the window checks did not run"
  exit 0
fi
say "opening $(basename "$sample") with the installed viewer on a private display"
# The session bus started by run-gui.sh reads its activatable services from XDG_DATA_DIRS.
XDG_DATA_DIRS="$share:/usr/share" PATH=/usr/bin:/bin \
  "$top/tests/run-gui.sh" "$0" --on-display "$build" "$prefix" "$work" "$sample"
say "all checks passed"
