#!/usr/bin/env bash
# Compiles a pseudo-translation of the template: every text wrapped in ⟦ ⟧. Run from a build
# with LANGUAGE=pseudo, Orza shows a text without the marks only when it never went through
# gettext, which the tests look for (tests/gui/TranslationTest.cpp).
#   scripts/pseudo-catalogue.sh TEMPLATE OUTPUT.mo
set -euo pipefail
pot=$1
out=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The template's header is fuzzy and left blank; the catalogue's is filled in.
msgen --no-wrap "$pot" | sed -e '1,/^msgid ""/{/^#, fuzzy/d}' -e 's/charset=CHARSET/charset=UTF-8/' \
  -e 's/^"PO-Revision-Date: .*"$/"PO-Revision-Date: 2026-01-01 00:00+0000\\n"/' \
  -e 's/^"Last-Translator: .*"$/"Last-Translator: scripts\/pseudo-catalogue.sh\\n"/' \
  -e 's/^"Language-Team: .*"$/"Language-Team: none\\n"/' \
  -e 's/^"Language: .*"$/"Language: pseudo\\n"/' \
  -e 's/^"Plural-Forms: .*"$/"Plural-Forms: nplurals=2; plural=(n != 1);\\n"/' >"$work/en.po"
# The filter gets each text on its standard input, without a final line break.
msgfilter --keep-header --no-wrap -i "$work/en.po" -o "$work/pseudo.po" \
  awk 'BEGIN { ORS = "" } { text = text (NR > 1 ? "\n" : "") $0 } END { print "⟦" text "⟧" }'
mkdir -p "$(dirname "$out")"
msgfmt --check -o "$out" "$work/pseudo.po"
