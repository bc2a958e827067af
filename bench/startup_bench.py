#!/usr/bin/env python3
"""Start-up time, idle memory and idle CPU of the built quorvel, beside a minimal GTK 2 window.

Usage: startup_bench.py [--runs N] [--idle-seconds S] <path-to-quorvel>

On a private Xvfb it starts quorvel and bench/minimal_window.c (built here with gcc, once empty
and once with a single label, which pays for text rendering) N times each, alternately, and
prints for each the median time from exec to the main window being
mapped, the median resident memory (VmRSS) one second after mapping, and their ratios. Then it
leaves quorvel running an idle watch (RefreshEvery=99999, AutoLog=-1: the timer ticks every
second but never looks anything up) for S seconds and prints the CPU time it used (utime+stime)
as a percentage of one core.

Timing method: the script listens on the root window for MapNotify events (no window manager
runs, so top-level windows are the root's children) and takes the clock when the event naming
the program's window arrives; the start is taken just before the fork and exec. Both ends are
event-driven, not polled, so the resolution is that of time.monotonic() plus the wake-up of
this process, well under a millisecond; run-to-run noise on a shared machine is far larger,
hence the median.
"""

import argparse
import ctypes
import ctypes.util
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from e2e_support import stop_process as stop  # noqa: E402
QUORVEL_TITLE = b"Quorvel By Brellix"
MINIMAL_TITLE = b"Minimal Window"

IDLE_SETTINGS = ("[Settings]\nRefreshEvery=99999\nAutoLog=-1\nLogFilename=MyIPsLog.txt\n"
                 "www1=127.0.0.1:9\nstartparse1=#a#\nendparse1=#b#\nwww2=127.0.0.1:9\n"
                 "startparse2=#a#\nendparse2=#b#\n")

MAP_NOTIFY = 19
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19


class _XMapEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("event", ctypes.c_ulong), ("window", ctypes.c_ulong),
                ("override_redirect", ctypes.c_int)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xmap", _XMapEvent), ("pad", ctypes.c_long * 24)]


_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class MapWatcher:
    """Reports the moment a top-level window with a given title is mapped."""

    def __init__(self, display):
        x = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        for name in ("XDefaultRootWindow", "XConnectionNumber", "XPending", "XFlush"):
            getattr(x, name).argtypes = [ctypes.c_void_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
        x.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]
        x.XFetchName.argtypes = [ctypes.c_void_p, ctypes.c_ulong,
                                 ctypes.POINTER(ctypes.c_char_p)]
        x.XFree.argtypes = [ctypes.c_void_p]
        # A window may be gone by the time its name is asked for; Xlib's default handler would
        # end this process.
        self._handler = _ERROR_HANDLER(lambda dpy, err: 0)
        x.XSetErrorHandler(self._handler)
        self.x = x
        self.dpy = x.XOpenDisplay(display.encode())
        if not self.dpy:
            sys.exit("cannot open display %s" % display)
        x.XSelectInput(self.dpy, x.XDefaultRootWindow(self.dpy), SUBSTRUCTURE_NOTIFY_MASK)
        x.XFlush(self.dpy)
        self.fd = x.XConnectionNumber(self.dpy)

    def drain(self):
        event = _XEvent()
        while self.x.XPending(self.dpy):
            self.x.XNextEvent(self.dpy, ctypes.byref(event))

    def name(self, window):
        name = ctypes.c_char_p()
        if not self.x.XFetchName(self.dpy, window, ctypes.byref(name)) or not name.value:
            return None
        value = name.value
        self.x.XFree(name)
        return value

    def wait_mapped(self, title, timeout=30):
        """The monotonic time at which a window named `title` was mapped, and its id."""
        end = time.monotonic() + timeout
        event = _XEvent()
        while True:
            while self.x.XPending(self.dpy):
                self.x.XNextEvent(self.dpy, ctypes.byref(event))
                if event.type == MAP_NOTIFY:
                    now = time.monotonic()
                    if self.name(event.xmap.window) == title:
                        return now, event.xmap.window
            left = end - time.monotonic()
            if left <= 0:
                sys.exit("no window %r mapped within %d s" % (title.decode(), timeout))
            select.select([self.fd], [], [], left)


def start_xvfb():
    read_fd, write_fd = os.pipe()
    xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1024x768x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,),
                            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_fd)
    with os.fdopen(read_fd) as pipe:
        number = pipe.readline().strip()
    if not number:
        sys.exit("Xvfb did not start")
    return xvfb, ":" + number


def vm_rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    raise RuntimeError("no VmRSS for %d" % pid)


def cpu_ticks(pid):
    with open("/proc/%d/stat" % pid) as f:
        # The command name may hold blanks; the fields after its closing parenthesis do not.
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def one_start(watcher, argv, cwd, env, title):
    """Starts a program; returns (ms from exec to mapped, VmRSS in KiB a second later)."""
    watcher.drain()
    begin = time.monotonic()
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        mapped, _ = watcher.wait_mapped(title)
        time.sleep(1)
        if proc.poll() is not None:
            sys.exit("%s ended early with code %d" % (argv[0], proc.returncode))
        return (mapped - begin) * 1000, vm_rss_kib(proc.pid)
    finally:
        stop(proc)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("quorvel")
    parser.add_argument("--runs", type=int, default=15)
    parser.add_argument("--idle-seconds", type=int, default=60)
    args = parser.parse_args()
    exe = os.path.abspath(args.quorvel)
    icon = os.path.join(os.path.dirname(exe), "icon.ico")

    work = tempfile.mkdtemp(prefix="quorvel-bench-")
    xvfb = None
    try:
        flags = subprocess.run(["pkg-config", "--cflags", "--libs", "gtk+-2.0"], check=True,
                               capture_output=True, text=True).stdout.split()
        minimal = os.path.join(work, "minimal_window")
        labelled = os.path.join(work, "minimal_label")
        for out, extra in ((minimal, []), (labelled, ["-DWITH_LABEL"])):
            subprocess.run(["gcc", "-O2", "-Wall", "-Wextra", "-Wno-deprecated-declarations",
                            "-o", out, os.path.join(ROOT, "bench", "minimal_window.c")] + extra +
                           flags, check=True)
        app = os.path.join(work, "app")
        os.mkdir(app)
        shutil.copy2(exe, app)
        shutil.copy2(icon, app)
        with open(os.path.join(app, "QuorvelSettings.ini"), "w") as f:
            f.write(IDLE_SETTINGS)
        quorvel = os.path.join(app, os.path.basename(exe))

        xvfb, display = start_xvfb()
        env = dict(os.environ, DISPLAY=display)
        watcher = MapWatcher(display)

        programs = [("quorvel", [quorvel], QUORVEL_TITLE), ("minimal", [minimal], MINIMAL_TITLE),
                    ("+label", [labelled], MINIMAL_TITLE)]
        results = {name: ([], []) for name, _, _ in programs}
        for run in range(args.runs + 1):
            for name, argv, title in programs:
                ms, rss = one_start(watcher, argv, work, env, title)
                if run > 0:  # the first round only warms the caches
                    results[name][0].append(ms)
                    results[name][1].append(rss)

        medians = {name: [statistics.median(v) for v in lists] for name, lists in results.items()}
        q_ms, q_rss = medians["quorvel"]
        print("start-up, exec to main window mapped (median of %d runs, ms):" % args.runs)
        for name, (times, _) in results.items():
            print("  %-8s %7.1f   (min %.1f, max %.1f)" % (name, statistics.median(times),
                                                          min(times), max(times)))
        for other in ("minimal", "+label"):
            print("  ratio quorvel / %s: %.2f" % (other, q_ms / medians[other][0]))
        print("resident memory (VmRSS) 1 s after mapping (median, KiB):")
        for name, (_, sizes) in results.items():
            print("  %-8s %7d   (min %d, max %d)" % (name, statistics.median(sizes), min(sizes),
                                                    max(sizes)))
        for other in ("minimal", "+label"):
            print("  ratio quorvel / %s: %.2f" % (other, q_rss / medians[other][1]))
        sys.stdout.flush()

        # Idle watch: the timer ticks and the progress bar moves every second, nothing else.
        watcher.drain()
        proc = subprocess.Popen([quorvel], cwd=work, env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        try:
            watcher.wait_mapped(QUORVEL_TITLE)
            time.sleep(2)  # past start-up and the first ticks
            hz = os.sysconf("SC_CLK_TCK")
            t0, c0, x0 = time.monotonic(), cpu_ticks(proc.pid), cpu_ticks(xvfb.pid)
            time.sleep(args.idle_seconds)
            t1, c1, x1 = time.monotonic(), cpu_ticks(proc.pid), cpu_ticks(xvfb.pid)
            if proc.poll() is not None:
                sys.exit("quorvel ended during the idle run")
        finally:
            stop(proc)
        wall = t1 - t0
        print("idle watch CPU over %.0f s (utime+stime, clock tick %.0f ms):" %
              (wall, 1000 / hz))
        print("  quorvel  %.3f %% of one core (%d ticks)" % ((c1 - c0) / hz / wall * 100,
                                                             c1 - c0))
        print("  Xvfb     %.3f %% of one core (%d ticks), drawing for it" %
              ((x1 - x0) / hz / wall * 100, x1 - x0))
    finally:
        if xvfb:
            stop(xvfb)
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
