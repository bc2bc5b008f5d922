#!/usr/bin/env python3
"""Checks how tests/leak-report.py judges sanitizer reports: whose leak each one is, and when
a folder of reports fails the run.
    tests/leak-report-test.py   (ctest runs it with the unit tests)"""

import contextlib
import importlib.util
import io
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
spec = importlib.util.spec_from_file_location("leak_report", HERE / "leak-report.py")
leak_report = importlib.util.module_from_spec(spec)
spec.loader.exec_module(leak_report)

SRC = "/src/orza/"
ALLOC = ("    #0 0x7f00 in __interceptor_malloc ../../../../src/libsanitizer/asan/asan_malloc_linux.cpp:69\n"
         "    #1 0x7f01 in g_malloc (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x5a658)\n")


def report(*frames, kind="Direct"):
    lines = [f"{kind} leak of 64 byte(s) in 1 object(s) allocated from:", ALLOC.rstrip("\n")]
    for n, frame in enumerate(frames, start=2):
        lines.append(f"    #{n} 0x55aa in {frame}")
    return "\n".join(lines) + "\n"


GTK = "g_object_new (/lib/x86_64-linux-gnu/libgobject-2.0.so.0+0x1e000)"
GTK_INNER = " (/lib/x86_64-linux-gnu/libgtk-4.so.1+0x22cd9b)"
LOOP = "g_main_context_iteration (/lib/x86_64-linux-gnu/libglib-2.0.so.0+0x54aab)"
SPIN = f"orza::test::spinUntil(std::function<bool ()> const&, double) {SRC}tests/support/TestSupport.cpp:71"
TEST = f"TestBody {SRC}tests/gui/RenderViewTest.cpp:200"
OURS = f"orza::RenderView::Impl::sendRender(char const*) {SRC}Render/RenderView.cpp:309"
UNREF = ("orza::GRefTraits<_GtkRecentManager>::unref(_GtkRecentManager*) "
         f"({SRC}build/asan/tests/orza-gui-tests+0x10a3d2b)")
NO_LINES = f"orza::test::DisplayCounter::waitFor(int, double) ({SRC}build/asan/tests/orza-gui-tests+0x10bebec)"
GTEST = f"testing::Test::Run() ({SRC}build/asan/tests/orza-gui-tests+0x15b327d)"

CASES = [
    # (what, report, blamed on us)
    ("our function asked for it", report(GTK, OURS, TEST), True),
    ("a test's own lambda", report(GTK, f"operator() {SRC}tests/gui/AppTest.cpp:341", SPIN, TEST), True),
    ("the toolkit, run by the main loop", report(GTK, GTK_INNER, LOOP, SPIN, TEST), False),
    ("the application's main loop", report(
        GTK_INNER, LOOP, f"g_application_run (/lib/x86_64-linux-gnu/libgio-2.0.so.0+0xdd66c)",
        f"orza::AppDelegate::run(int, char**) {SRC}App/AppDelegate.cpp:245"), False),
    ("an object's clean-up on release", report(GTK_INNER, UNREF, TEST), False),
    ("ours, in a frame without line numbers", report(GTK, NO_LINES, TEST), True),
    ("nothing of ours at all", report("call_init elf/dl-init.c:74", "_dl_init elf/dl-init.c:121"), False),
    ("only the test framework", report(GTK, GTEST), False),
]


def main():
    failures = []
    for what, text, blamed in CASES:
        got = leak_report.responsible(text, SRC) is not None
        if got != blamed:
            failures.append(f"{what}: blamed on us {got}, expected {blamed}")

    # A folder fails on a leak of ours or a memory error, not on the library's own memory or
    # an indirect leak.
    folders = [
        ([report(GTK, GTK_INNER, LOOP, SPIN), report(GTK, OURS, kind="Indirect")], 0),
        ([report(GTK, GTK_INNER, LOOP, SPIN), report(GTK, OURS, TEST)], 1),
        (["==1==ERROR: AddressSanitizer: heap-use-after-free on address 0x6020\n"], 1),
        (["RenderView.cpp:10:5: runtime error: signed integer overflow\n"], 1),
        ([], 0),
    ]
    for logs, expected in folders:
        with tempfile.TemporaryDirectory() as folder:
            for n, text in enumerate(logs):
                Path(folder, f"leaks.{n}").write_text(text)
            sys.argv = ["leak-report.py", SRC, folder]
            with contextlib.redirect_stdout(io.StringIO()):
                status = leak_report.main()
            if status != expected:
                failures.append(f"folder of {len(logs)} logs: status {status}, expected {expected}")

    for failure in failures:
        print("FAIL:", failure)
    print(f"{len(CASES)} reports and {len(folders)} folders judged, {len(failures)} wrong")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
