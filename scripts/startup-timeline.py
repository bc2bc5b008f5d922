#!/usr/bin/python3
"""Where the time goes from exec to the first frame that shows the document.

    scripts/startup-timeline.py [--runs N] [--orza build/orza] DOCUMENT [DOCUMENT...]

Launches Orza the way the pixel benchmark does (a private display, HOME and session bus, the
web process sandboxed), with the signpost channel on, and watches the window's pixels every
few milliseconds. Prints, for each moment, its median over the runs in milliseconds from just
before the launch: the program's own events (from main to the page's first paint, see
Render/PageTrace.h) and three read off the screen: the window's first frame, the first frame
with anything in the page below the header bar, and the first of the frames that then stays
unchanged for half a second. Several documents are opened in one instance, as
`orza a.md b.md` does; the screen is then watched for the first window only.

Needs xvfb, python3-xlib, python3-numpy and dbus.
"""
import argparse
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from Xlib import X, display as xdisplay, error as xerror

POLL = 0.01
STABLE = 0.5
CHANGE_PX = 300
HEADER_PX = 80  # the menu bar and the header bar, above the page
CHANGES = None  # with --changes: every change of the frame, (time, pixels, rows, columns)
FRAMES = None  # with --frames: the folder each changed frame is written to


def start_display():
    for number in range(120, 160):
        if os.path.exists(f"/tmp/.X11-unix/X{number}"):
            continue
        name = f":{number}"
        server = subprocess.Popen(["Xvfb", name, "-screen", "0", "1600x1200x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                  start_new_session=True)
        for _ in range(100):
            time.sleep(0.05)
            try:
                return server, name, xdisplay.Display(name)
            except Exception:
                if server.poll() is not None:
                    break
    sys.exit("startup-timeline: no display could be started")


def environment(home, name):
    env = {k: v for k, v in os.environ.items()
           if not k.startswith(("DBUS_", "XDG_", "GTK_", "WAYLAND", "G_MESSAGES"))}
    run = os.path.join(home, "run")
    os.makedirs(run, mode=0o700, exist_ok=True)
    env.update(HOME=home, XDG_CONFIG_HOME=home + "/.config", XDG_CACHE_HOME=home + "/.cache",
               XDG_DATA_HOME=home + "/.local/share", XDG_RUNTIME_DIR=run, DISPLAY=name,
               GSETTINGS_BACKEND="keyfile", NO_AT_BRIDGE="1", GTK_A11Y="none",
               LANG="C.UTF-8", LC_ALL="C.UTF-8", G_MESSAGES_DEBUG="orza-signpost",
               PATH="/usr/bin:/bin:/usr/sbin:/sbin")
    return env


def descendants(root):
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
                children.setdefault(parent, []).append(int(entry))
            except (OSError, IndexError, ValueError):
                pass
    found, todo = set(), [root]
    while todo:
        pid = todo.pop()
        found.add(pid)
        todo.extend(children.get(pid, []))
    return found


def find_window(screen, pids):
    atom = screen.intern_atom("_NET_WM_PID")
    for window in screen.screen().root.query_tree().children:
        try:
            if window.get_attributes().map_state != X.IsViewable:
                continue
            pid = window.get_full_property(atom, X.AnyPropertyType)
            geometry = window.get_geometry()
            if pid and pid.value[0] in pids and geometry.width >= 200 and geometry.height >= 150:
                return window, geometry.width, geometry.height
        except xerror.XError:
            continue
    return None


def blank(pixels):
    # Cheap enough for every frame: the background is the commonest colour of a sparse sample.
    values, counts = np.unique(pixels[::23, ::29], return_counts=True)
    return np.count_nonzero(pixels != values[counts.argmax()]) < 0.02 * pixels.size


def save(frame, path):
    """Writes a grabbed frame (BGRX) as a PNG, through ImageMagick."""
    height, width = frame.shape
    rgb = frame.view(np.uint8).reshape(height, width, 4)[:, :, 2::-1]
    ppm = path + ".ppm"
    with open(ppm, "wb") as f:
        f.write(b"P6 %d %d 255\n" % (width, height))
        f.write(np.ascontiguousarray(rgb).tobytes())
    subprocess.run(["convert", ppm, path], check=False)
    os.unlink(ppm)


def one_run(command, documents, screen, name, shot=None):
    home = tempfile.mkdtemp(prefix="orza-timeline-")
    os.makedirs(home + "/.config")
    log = open(home + "/log", "w+")
    t0 = time.time()
    process = subprocess.Popen(["dbus-run-session", "--"] + command + documents, env=environment(home, name),
                               stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT,
                               start_new_session=True)
    seen = {}
    try:
        found, first, last, last_change, candidate = None, None, None, None, None
        deadline = time.time() + 30
        while time.time() < deadline:
            if not found:
                found = find_window(screen, descendants(process.pid))
                if not found:
                    time.sleep(POLL)
                    continue
            window, width, height = found
            try:
                image = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
            except xerror.XError:
                found = None
                continue
            now = time.time()
            frame = np.frombuffer(image.data, dtype=np.uint32).reshape(height, width)
            if first is None:
                first = last = frame
                last_change = now
                seen["screen: window's first frame"] = now
            elif np.count_nonzero(frame != last) > CHANGE_PX:
                if CHANGES is not None:
                    rows, cols = np.nonzero(frame != last)
                    CHANGES.append((now, len(rows), rows.min(), rows.max(), cols.min(), cols.max()))
                    if FRAMES:
                        save(frame, os.path.join(FRAMES, f"{(now - t0) * 1000:05.0f}.png"))
                last, last_change = frame, now
                candidate = now
            if "screen: page not blank" not in seen and not blank(frame[HEADER_PX + 20:height - 20, 20:width - 20]):
                seen["screen: page not blank"] = now
            if candidate and now - candidate >= STABLE and "screen: first stable" not in seen:
                if np.count_nonzero(last != first) > CHANGE_PX:
                    seen["screen: first stable"] = candidate
            if "screen: first stable" in seen and now - last_change > 1.0:
                break
            time.sleep(POLL)
        if shot and last is not None:
            save(last, shot)
    finally:
        try:
            os.killpg(process.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        process.wait()
    log.seek(0)
    for line in log:
        match = re.search(r"event (\S+) at (\d+)", line)
        if match and match.group(1) not in seen:
            seen[match.group(1)] = int(match.group(2)) / 1e6
    log.close()
    shutil.rmtree(home, ignore_errors=True)
    if CHANGES is not None:
        for at, count, top, bottom, left, right in CHANGES:
            print(f"  change at {(at - t0) * 1000:5.0f} ms: {count:7d} px in rows {top}-{bottom}, "
                  f"columns {left}-{right}")
        CHANGES.clear()
    return {event: (at - t0) * 1000 for event, at in seen.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--orza", default=os.path.join(os.path.dirname(__file__), "../build/orza"))
    parser.add_argument("--floor", action="store_true",
                        help="watch the pixel benchmark's engine floor (FLOOR_BIN, FLOOR_HTML, cairo) "
                             "instead; it is given the documents but shows FLOOR_HTML")
    parser.add_argument("--env", action="append", default=[], metavar="NAME=VALUE",
                        help="an environment variable for the program (repeatable)")
    parser.add_argument("documents", nargs="+")
    parser.add_argument("--shot", help="write the last run's settled frame to this PNG")
    parser.add_argument("--changes", action="store_true", help="print every change of the frame")
    parser.add_argument("--frames", help="with --changes, write each changed frame to this folder")
    args = parser.parse_args()
    global CHANGES, FRAMES
    if args.changes:
        CHANGES = []
        FRAMES = args.frames
    server, name, screen = start_display()
    try:
        command = [os.path.realpath(args.orza)]
        if args.floor:
            command = ["env", "GSK_RENDERER=cairo", os.environ["FLOOR_BIN"]]
        command = ["env"] + args.env + command
        runs = [one_run(command, [os.path.realpath(d) for d in args.documents], screen, name,
                        args.shot if i == args.runs - 1 else None) for i in range(args.runs)]
    finally:
        os.killpg(server.pid, signal.SIGTERM)
    events = {}
    for run in runs:
        for event, at in run.items():
            events.setdefault(event, []).append(at)
    print(f"{'moment (first of each)':<40} {'median ms':>9}   runs")
    for event, times in sorted(events.items(), key=lambda item: statistics.median(item[1])):
        print(f"{event:<40} {statistics.median(times):9.0f}   "
              + " ".join(f"{t:.0f}" for t in times))


if __name__ == "__main__":
    main()
