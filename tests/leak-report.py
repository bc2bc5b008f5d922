#!/usr/bin/env python3
"""Reads the LeakSanitizer reports that the GUI tests under AddressSanitizer left in a folder
and fails on every leak that our code caused.

    tests/leak-report.py SOURCE_DIR LOG_DIR

The GUI tests run the toolkit and the web engine, which keep some of their own memory until
the process exits, often from inside the main loop. A suppression names a library or function
found anywhere in a stack, so it cannot tell such memory apart from memory that our code asked
a library for and then lost. This script decides by the stack instead. Walking up from the
allocation, the first frame in our sources is the one responsible:
- none at all, or only a frame that merely runs the main loop (the loop then handed control to
  the library, which allocated on its own account): the library's memory, counted but allowed;
- any other frame of ours: our leak, printed whole, and the run fails.

Only direct leaks are judged; an indirect one is reachable from a direct one and goes with it.
Reports of memory errors found in the folder are printed as well and also fail the run."""

import collections
import re
import sys
from pathlib import Path

# Our functions that only hand control to a library: those that turn the main loop, and the
# release of a reference, which may run an object's own clean-up. What the library allocates
# below them is its own.
HANDOVERS = re.compile(
    r"^orza::(test::spinUntil|test::dispatchReady|AppDelegate::run|GRefTraits<.*>::unref)\b")

FRAME = re.compile(r"^\s*#(\d+) 0x[0-9a-f]+\s+(?:in (.+?) )?\(?(/[^\s()]+?)(?::(\d+))?(?::\d+)?\)?$")


def frames(report):
    """(function, file or module, whether the frame names a source line) for each frame."""
    for line in report.splitlines():
        m = FRAME.match(line)
        if m:
            function, where = m.group(2) or "", m.group(3)
            yield function, where.split("+0x")[0], m.group(4) is not None


def responsible(report, source_dir):
    """The first frame of ours above the allocation, or None when the library made it."""
    for function, where, has_line in list(frames(report))[1:]:
        # A frame in a program of ours without line numbers is ours only by its name.
        if (has_line and where.startswith(source_dir)) or function.startswith("orza::"):
            return None if HANDOVERS.match(function) else (function, where)
    return None


def library(report):
    for function, where, _ in list(frames(report))[1:]:
        name = Path(where).name
        if not re.match(r"lib(glib|gobject)-2\.0", name):
            return name
    return "?"


def main():
    source_dir, log_dir = sys.argv[1].rstrip("/") + "/", Path(sys.argv[2])
    logs = sorted(log_dir.glob("*"))
    ours, errors = [], []
    allowed = collections.Counter()
    for log in logs:
        text = log.read_text(errors="replace")
        if re.search(r"ERROR: AddressSanitizer|runtime error:", text):
            errors.append((log, text))
        for report in re.split(r"\n(?=(?:Direct|Indirect) leak of )", text):
            m = re.match(r"Direct leak of (\d+) byte", report)
            if not m:
                continue
            if responsible(report, source_dir):
                ours.append((log, report.split("\n\n")[0]))
            else:
                allowed[library(report)] += int(m.group(1))
    print(f"leak-report: {len(logs)} sanitizer logs, {len(ours)} leaks of ours, "
          f"{len(errors)} with memory errors")
    for name, size in allowed.most_common():
        print(f"  kept by the library itself: {size:7d} bytes, {name}")
    for log, text in errors:
        print(f"\n{log}:\n{text}")
    for log, report in ours:
        print(f"\n{log}:\n{report}")
    return 1 if ours or errors else 0


if __name__ == "__main__":
    sys.exit(main())
