#!/usr/bin/env bash
# Extracts every translatable text of Orza into po/orza.pot: the C++ sources listed in
# po/POTFILES, the desktop entry and the AppStream metainfo. `make pot` runs it; a translator then
# updates a language with `msgmerge --update po/de.po po/orza.pot`.
#   scripts/update-pot.sh [OUTPUT]     (default po/orza.pot)
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
out=${1:-$top/po/orza.pot}
cd "$top"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
grep -v '^#' po/POTFILES | sed '/^$/d' >"$work/sources"
xgettext --force-po --files-from="$work/sources" --from-code=UTF-8 --language=C++ \
  --keyword=_ --keyword=N_ --keyword=C_:1c,2 --keyword=NC_:1c,2 --keyword=ngettext:1,2 \
  --add-comments=TRANSLATORS: --package-name=Orza --package-version=0.1.0 \
  --msgid-bugs-address="https://github.com/orza-app/orza/issues" \
  --sort-by-file -o "$work/code.pot"
xgettext --force-po --language=Desktop --from-code=UTF-8 -o "$work/desktop.pot" \
  --keyword=Name --keyword=GenericName --keyword=Comment --keyword=Keywords \
  data/app.orza.Orza.desktop.in
xgettext --force-po --its=/usr/share/gettext/its/metainfo.its --from-code=UTF-8 -o "$work/metainfo.pot" \
  data/app.orza.Orza.metainfo.xml.in
msgcat --use-first "$work/code.pot" "$work/desktop.pot" "$work/metainfo.pot" -o "$work/all.pot"
# The header's date changes on every run; keep the file as it was when nothing else did.
if [ -f "$out" ] && diff -q <(grep -v '^"POT-Creation-Date' "$out") \
     <(grep -v '^"POT-Creation-Date' "$work/all.pot") >/dev/null; then
  exit 0
fi
cp "$work/all.pot" "$out"
