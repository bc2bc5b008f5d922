#!/usr/bin/env python3
"""Writes po/<language>.po from po/orza.pot and a table of translations (a Python file holding
one dict, TRANSLATIONS, from msgid, or (context, msgid), to msgstr; a plural is a tuple of
forms). Prints every text of the template the table lacks, and fails then. A translator's tool:
the .po file it writes is the one committed.
    scripts/fill-po.py po/de.py po/de.po"""
import re
import runpy
import sys

table_path, out_path = sys.argv[1], sys.argv[2]
table = runpy.run_path(table_path)["TRANSLATIONS"]
header = runpy.run_path(table_path)["HEADER"]
pot = open("po/orza.pot", encoding="utf-8").read()


def quoted(text):
    text = text.replace("\\", "\\\\").replace('"', '\\"').replace("\n", "\\n")
    return '"' + text + '"'


def unquote(lines):
    out = "".join(re.findall(r'^"(.*)"$', lines, re.M))
    return bytes(out, "utf-8").decode("unicode_escape").encode("latin-1").decode("utf-8")


blocks = pot.split("\n\n")
out = [header.strip()]
missing = []
for block in blocks[1:]:
    if not block.strip():
        continue
    comments = [l for l in block.splitlines() if l.startswith("#")]
    context = re.search(r'^msgctxt ((?:".*"\n?)+)', block, re.M)
    msgid = re.search(r'^msgid ((?:".*"\n?)+)', block, re.M)
    plural = re.search(r'^msgid_plural ((?:".*"\n?)+)', block, re.M)
    ctx = unquote(context.group(1)) if context else None
    mid = unquote(msgid.group(1))
    key = (ctx, mid) if ctx else mid
    if key not in table:
        missing.append(key)
        continue
    entry = comments[:]
    if ctx is not None:
        entry.append("msgctxt " + quoted(ctx))
    entry.append("msgid " + quoted(mid))
    if plural:
        entry.append("msgid_plural " + quoted(unquote(plural.group(1))))
        for i, form in enumerate(table[key]):
            entry.append(f"msgstr[{i}] " + quoted(form))
    else:
        entry.append("msgstr " + quoted(table[key]))
    out.append("\n".join(entry))
if missing:
    for key in missing:
        print("missing:", repr(key))
    sys.exit(1)
open(out_path, "w", encoding="utf-8").write("\n\n".join(out) + "\n")
