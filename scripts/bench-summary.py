#!/usr/bin/env python3
"""Reads what scripts/bench.sh gathered and prints one table: each figure, its goal, and
whether the goal is met. Writes the same rows to summary.json beside the inputs."""

import json
import re
import sys
from pathlib import Path

out = Path(sys.argv[1])
rows = []


def row(what, value, unit, goal, op):
    if goal is None:  # a figure shown for comparison, with no goal of its own
        rows.append({"figure": what, "value": value, "unit": unit, "goal": "", "met": "-"})
        return
    met = None if value is None else (value <= goal if op == "<=" else value >= goal)
    rows.append({"figure": what, "value": value, "unit": unit, "goal": f"{op} {goal}", "met": met})


def benchmarks(name):
    try:
        return json.loads((out / f"{name}.json").read_text())["benchmarks"]
    except (OSError, ValueError, KeyError):
        return []


def find(name, pattern):
    for b in benchmarks(name):
        if re.search(pattern, b.get("name", "")):
            return b
    return None


def value(b, key):
    return None if b is None or key not in b else float(b[key])


def real_ms(b):
    if b is None:
        return None
    scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}[b.get("time_unit", "ns")]
    return float(b["real_time"]) * scale


# Conversion against the bare library, from the timing script's table.
try:
    for line in (out / "bench-render.txt").read_text().splitlines():
        m = re.match(r"(small-60k|medium-1m|large-10m)\s+\d+\s+\S+\s+\S+\s+([\d.]+)x", line)
        if m:
            row(f"conversion / bare cmark-gfm, {m.group(1)}", float(m.group(2)), "x", 1.05, "<=")
except OSError:
    pass

# The same in one process (CPU time), without the start-up that weighs on the small file.
for size, label in (("61440", "60 KB"), ("1048576", "1 MB"), ("10485760", "10 MB")):
    ours = value(find("ConversionBench", rf"BM_DocumentHTMLMake/{size}(_median)?$"), "cpu_time")
    bare = value(find("ConversionBench", rf"BM_BareLibrary/{size}(_median)?$"), "cpu_time")
    row(f"conversion / bare library in process, {label}",
        None if ours is None or not bare else ours / bare, "x", 1.05, "<=")

for size, label in (("1048576", "1 MB"), ("10485760", "10 MB")):
    # The bytes a document reads are handed to the decoder, which checks them in place.
    b = find("ConversionBench", rf"BM_DecodeUTF8Owned/{size}(_median)?$")
    rate = value(b, "bytes_per_second")
    row(f"decode valid UTF-8, {label}", None if rate is None else rate / 1e9, "GB/s", 2.0, ">=")
row("decode Latin-1, 10 MB", real_ms(find("ConversionBench", r"BM_DecodeLatin1/10485760(_median)?$")),
    "ms", 200, "<=")

# Texts made to defeat the math and emoji scans must convert in time linear in their length:
# from the smallest size to the largest, the time per byte may grow (caches) but not with the
# size, as it would by 16 times for a scan from every dollar to the end of its paragraph.
for name, label in (("UnmatchedDollars", "unmatched dollars"),
                    ("UnmatchedOpenings", "unclosed openings of every kind"),
                    ("DollarBeforeEveryCharacter", "a dollar before every character"),
                    ("ShortcodeLine", "a line of :a: repeats")):
    sizes = [b for b in benchmarks("ConversionPathological")
             if re.fullmatch(rf"BM_Pathological{name}/\d+", b.get("name", ""))]
    rates = [value(b, "bytes_per_second") for b in sizes]
    row(f"pathological, {label}: time per byte, largest size / smallest",
        None if len(rates) < 2 or not all(rates) else rates[0] / rates[-1], "x", 3, "<=")
row("pathological, a 10 MB line of :a: repeats",
    real_ms(find("ConversionPathological", r"BM_PathologicalShortcodeLine/3495253$")), "ms", 4000, "<=")

small = find("PageRenderBench", r"BM_Render/61440/0")
medium = find("PageRenderBench", r"BM_Render/1048576/0")
for b, label, goal in ((small, "60 KB", 50), (medium, "1 MB", 400)):
    row(f"page: content in place, {label}", value(b, "in_place_ms"), "ms", goal, "<=")
row("page: fully highlighted, 60 KB", value(small, "highlighted_ms"), "ms", 150, "<=")
row("page: re-render keeping the place, 1 MB (no goal; save-to-screen share)",
    value(find("PageRenderBench", r"BM_Render/1048576/1"), "in_place_ms"), "ms", 400, "<=")
longest = value(medium, "longest_task_ms") or value(medium, "longest_timer_gap_ms")
row("page: longest main-thread stretch while highlighting, 1 MB", longest, "ms", 50, "<=")

# 1,000 inline formulas, 100 display formulas and 50 diagrams on a fresh page: shown before any
# is typeset, everything typeset within 2 s, and the main thread never held more than 50 ms.
figures = find("PageRenderBench", r"BM_RenderFigures/0/")
row("figures page: formulas typeset at the first frame", value(figures, "typeset_at_first_frame"),
    "", 0, "<=")
row("figures page: all formulas typeset", value(figures, "typeset_ms"), "ms", 2000, "<=")
row("figures page: every diagram drawn too", value(figures, "all_drawn_ms"), "ms", 2000,
    "<=")
row("figures page: longest main-thread stretch",
    value(figures, "longest_task_ms") or value(figures, "longest_timer_gap_ms"), "ms", 50, "<=")

row("pooled view: display to completion, 60 KB",
    real_ms(find("RenderViewBench", r"BM_PooledViewDisplay60KB")), "ms", 60, "<=")
row("scheme: main loop held while serving 5 MB",
    value(find("SchemeBench", r"BM_Serve5MBImage"), "handler_longest_ms"), "ms", 2, "<=")
row("save to screen, 60 KB (median)", value(find("WindowBench", r"saveToScreen/61440"), "median_ms"),
    "ms", 100, "<=")
row("save to screen, 1 MB (median)", value(find("WindowBench", r"saveToScreen/1048576"), "median_ms"),
    "ms", 300, "<=")
row("open to screen, 60 KB", value(find("WindowBench", r"openToScreen"), "median_ms"), "ms", 150, "<=")
row("pooled view readied by a sample render: display to completion, 60 KB",
    value(find("StartupBench", r"BM_PooledReadiedDisplay60KB"), "median_ms"), "ms", 60, "<=")
row("open to screen with a readied pool, 60 KB",
    value(find("StartupBench", r"BM_OpenToScreenReadiedPool60KB"), "median_ms"), "ms", 150, "<=")
for pattern, label in (("BM_MarkOneChangedBlock", "one block changed in place"),
                       ("BM_MarkChangesAcrossTheDocument", "16 blocks changed, built anew"),
                       ("BM_MarkOneChangeWithoutBlocks", "one change, a fragment that comes whole")):
    row(f"change marks: the marking's script on top of the update, 1 MB, {label}",
        value(find("ChangeMarksBench", pattern), "marks_script_ms"), "ms", 5, "<=")
row("change marks: update with marks less without, 1 MB, one block (median; noisy)",
    value(find("ChangeMarksBench", r"BM_MarkOneChangedBlock"), "marks_ms"), "ms", 5, "<=")
picker = find("ReadingBench", r"BM_FilterHeadingsPerKeystroke/10000")
row("heading picker: filter 10,000 headings, slowest keystroke",
    value(picker, "slowest_keystroke_ms"), "ms", 16, "<=")
closing = find("WindowBench", r"closeWindow")
spread = value(closing, "close_spread_ms")
row("closing a window: remembering the place, against the spread of closing times",
    None if closing is None or not spread else value(closing, "remember_median_ms") / spread,
    "x", 1, "<=")
cycles = find("WindowBenchCycles", r"memoryAfterManyWindows")
row("memory growth over 100 window open/close cycles, all processes",
    value(cycles, "growth_percent"), "%", 10, "<=")
row("memory growth over 100 window open/close cycles, the viewer's process",
    value(cycles, "app_growth_percent"), "%", 10, "<=")

# Long documents shown whole (LargeDocumentBench), at about 1, 10 and 50 MB.
large = {mb: find("LargeDocumentBench", rf"largeDocument/{mb}/") for mb in (1, 10, 50)}
row("long document: open to first screen, 10 MB", value(large[10], "open_to_first_screen_ms"),
    "ms", 1500, "<=")
for mb in (1, 10, 50):
    held = [value(large[mb], k) for k in ("loop_held_ms", "page_task_ms")]
    row(f"long document: longest main-thread hold while the page fills, {mb} MB",
        None if None in held else max(held), "ms", 50, "<=")
    row(f"long document: find a word near the end, {mb} MB", value(large[mb], "find_near_end_ms"),
        "ms", 1000, "<=")
row("long document: save near the end to screen, 10 MB", value(large[10], "save_near_end_ms"),
    "ms", 1000, "<=")
for mb in (1, 10, 50):
    row(f"long document: memory (PSS, all processes), {mb} MB (no goal)",
        value(large[mb], "pss_MB"), "MB", float("inf"), "<=")
for mb in (10, 50):
    base, big = value(large[1], "pss_MB"), value(large[mb], "pss_MB")
    row(f"long document: memory per MB of Markdown above the first, {mb} MB",
        None if base is None or big is None else (big - base) / (mb - 1), "MB", 30, "<=")
for mb in (1, 10, 50):
    whole = [value(large[mb], k) for k in ("contents_whole", "end_reached", "find_found")]
    row(f"long document: every heading listed, the end reached, the word found, {mb} MB",
        None if None in whole else min(whole), "", 1, ">=")

try:
    text = (out / "bench-startup.txt").read_text()
    m = re.search(r"^default\s+first render\s+(\d+) ms.*PSS one\s+(\d+) MB\s+ten\s+(\d+) MB", text, re.M)
    if m:
        row("cold start to first render", float(m.group(1)), "ms", 350, "<=")
        row("memory, one document (PSS)", float(m.group(2)), "MB", 100, "<=")
        row("memory, ten documents (PSS)", float(m.group(3)), "MB", 250, "<=")
except OSError:
    pass

# The pixel harness: every ratio is within its one run, as the machine's speed drifts.
try:
    pixels = json.loads((out / "pixels.json").read_text())
except (OSError, ValueError):
    pixels = {}


def pixel(peer, doc, key):
    summary = pixels.get(peer, {}).get(doc)
    figure = summary.get(key) if isinstance(summary, dict) else None
    return figure["median"] if isinstance(figure, dict) else None


def ratio(a, b):
    return None if a is None or not b else a / b


if pixels:
    for peer in pixels:
        for doc, label in (("medium.md", "69 KB"), ("large.md", "1 MB")):
            seconds = pixel(peer, doc, "first_stable_s")
            if seconds is not None:
                row(f"pixels: {peer}, launch to rendered, {label}", seconds * 1e3, "ms", None, "")
                row(f"pixels: {peer}, PSS, {label}", pixel(peer, doc, "pss_mb"), "MB", None, "")
    floor_pss = pixel("floor-cairo", "medium.md", "pss_mb")
    row("pixels: launch to rendered, 69 KB, over floor-cairo's",
        ratio(pixel("orza", "medium.md", "first_stable_s"),
              pixel("floor-cairo", "medium.md", "first_stable_s")), "x", 0.8, "<=")
    row("pixels: PSS with one document, over floor-cairo's",
        ratio(pixel("orza", "medium.md", "pss_mb"), floor_pss), "x", 1.0, "<=")
    large = pixel("orza", "large.md", "first_stable_s")
    row("pixels: launch to rendered, 1 MB", None if large is None else large * 1e3, "ms", 1000, "<=")
    # Ten documents come from the cold-start script (its own run, without the sandbox).
    try:
        m = re.search(r"^default\s+first render.*ten\s+(\d+) MB", (out / "bench-startup.txt").read_text(),
                      re.M)
        if m and floor_pss:
            row("PSS with ten documents, over floor-cairo's PSS + 9 x 15 MB",
                float(m.group(1)) / (floor_pss + 9 * 15), "x", 1.0, "<=")
    except OSError:
        pass

width = max(len(r["figure"]) for r in rows)
print(f"{'figure':<{width}}  {'value':>10}  {'goal':>10}  met")
for r in rows:
    v = "n/a" if r["value"] is None else f"{r['value']:.3g} {r['unit']}"
    met = "?" if r["met"] is None else r["met"] if r["met"] == "-" else ("yes" if r["met"] else "NO")
    goal = r["goal"] + " " + r["unit"] if r["goal"] else ""
    print(f"{r['figure']:<{width}}  {v:>10}  {goal:>10}  {met}")
(out / "summary.json").write_text(json.dumps(rows, indent=2) + "\n")
