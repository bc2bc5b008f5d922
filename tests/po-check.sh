#!/usr/bin/env bash
# The translations are whole: po/orza.pot holds exactly what the sources mark for translation
# (it is regenerated here and compared, text by text), and every language of po/LINGUAS passes
# msgfmt --check, translates every text of the template and has nothing fuzzy.
#   tests/po-check.sh SOURCE_DIR
set -euo pipefail
top=${1:-$(cd "$(dirname "$0")/.." && pwd)}
cd "$top"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0

# The texts of a template or catalogue, one "context\x04text" per line, sorted.
texts() { msgattrib --no-location --no-wrap --width=10000 "$1" 2>/dev/null |
  awk '/^msgctxt /{c=substr($0,9)} /^msgid /{m=substr($0,7); print c "\x04" m; c=""}' | sort; }

scripts/update-pot.sh "$work/fresh.pot"
if ! diff <(texts po/orza.pot) <(texts "$work/fresh.pot") >"$work/diff"; then
  echo "po-check: po/orza.pot is out of date with the sources; run \`make pot\`:" >&2
  head -20 "$work/diff" >&2
  status=1
fi

for language in $(grep -v '^#' po/LINGUAS); do
  po="po/$language.po"
  if ! msgfmt --check -o /dev/null "$po"; then
    status=1
    continue
  fi
  if ! msgcmp "$po" po/orza.pot 2>"$work/cmp"; then
    echo "po-check: $po lacks texts of the template:" >&2
    head -20 "$work/cmp" >&2
    status=1
  fi
  for kind in untranslated only-fuzzy; do
    left=$(msgattrib --"$kind" --no-obsolete "$po" | grep -c '^msgid ' || true)
    # The header itself is an empty msgid.
    if [ "$left" -gt 1 ] || { [ "$kind" = only-fuzzy ] && [ "$left" -gt 0 ]; }; then
      echo "po-check: $po has ${kind#only-} texts:" >&2
      msgattrib --"$kind" --no-obsolete "$po" | grep '^msgid ' | head -10 >&2
      status=1
    fi
  done
done
[ $status -eq 0 ] && echo "po-check: the template is current and every translation is whole"
exit $status
