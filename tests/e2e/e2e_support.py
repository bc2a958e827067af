"""Helpers for driving the built quorvel executable as a user would: a private X server with a
system tray, a scripted HTTP server on 127.0.0.1, an install directory beside which the program
keeps its files, and pointer, keyboard and close-request helpers.

Every script imports this module, calls `run_tests()` and gets a hard overall time limit, so a
hung box or window can never stall the test run.
"""

import datetime
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

from x_probe import XProbe

MAIN_TITLE = "Quorvel By Brellix"
CLIENT_WIDTH, CLIENT_HEIGHT = 423, 377

# Control rectangles (left, top, width, height) in the main window's client area.
BUTTON_START_LOGGING = (8, 344, 120, 25)
BUTTON_HIDE_TO_TRAY = (152, 344, 120, 25)
BUTTON_ABOUT = (296, 344, 120, 25)
GROUP_ORIGIN = (10, 85)  # client origin of the settings group box
BUTTON_SET_DEFAULTS = (142, 224, 120, 25)  # in the group
EDIT_WWW1 = (6, 125, 120, 23)  # in the group
EDIT_WWW2 = (6, 192, 120, 23)  # in the group
ABOUT_CLOSE = (312, 296, 75, 25)  # in the About window

EVENT_STARTED = "Quorvel Started"
EVENT_STOPPED = "Quorvel Stopped"
EVENT_CONNECTED = "Connection Started with WAN IP :"
EVENT_DISCONNECTED = "Disconnection Started"

USER_AGENT = "Mozilla/3.0 (compatible; Indy Library)"

MONTHS = ["January", "February", "March", "April", "May", "June", "July", "August",
          "September", "October", "November", "December"]
WEEKDAYS = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]

LOG_LINE = re.compile(r"^(?P<event>.*?) (?P<address>[^ ]*) Date: (?P<y>\d{4}) (?P<m>\d{2}) "
                      r"(?P<d>\d{2}) \[(?P<month>[A-Za-z]+) (?P<weekday>[A-Za-z]+)\] "
                      r"Time: (?P<H>\d{2}):(?P<M>\d{2}):(?P<S>\d{2})$")

OVERALL_TIMEOUT_S = 120


class Failure(AssertionError):
    pass


def wait_for(condition, timeout, what, interval=0.05):
    """Polls `condition` until it returns something truthy, which is returned; fails after
    `timeout` seconds naming `what`."""
    end = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > end:
            raise Failure("timed out after %.0f s waiting for %s" % (timeout, what))
        time.sleep(interval)


# ---- log lines


def parse_log_line(line):
    """Splits a log line into (event, address, datetime); fails on any line that does not have
    the log's exact layout, or whose stamp names the wrong month or weekday."""
    m = LOG_LINE.match(line)
    if not m:
        raise Failure("log line has the wrong layout: %r" % line)
    stamp = datetime.datetime(int(m["y"]), int(m["m"]), int(m["d"]), int(m["H"]), int(m["M"]),
                              int(m["S"]))
    if m["month"] != MONTHS[stamp.month - 1] or m["weekday"] != WEEKDAYS[stamp.weekday()]:
        raise Failure("date stamp names the wrong month or day: %r" % line)
    return m["event"], m["address"], stamp


def check_log(text, expected, started, finished):
    """Checks a whole log file: line-feed ended lines, each (event, address) as expected and in
    order, stamps in local time between `started` and `finished` and never going backwards."""
    if text and not text.endswith("\n"):
        raise Failure("log does not end with a line feed: %r" % text)
    lines = text.split("\n")[:-1] if text else []
    got = []
    last = None
    for line in lines:
        event, address, stamp = parse_log_line(line)
        got.append((event, address))
        # Stamps have whole seconds; allow for the truncation at both ends.
        if not (started.replace(microsecond=0) <= stamp <= finished):
            raise Failure("stamp %s outside the run (%s to %s): %r" % (stamp, started, finished,
                                                                       line))
        if last and stamp < last:
            raise Failure("stamps go backwards at %r" % line)
        last = stamp
    if got != expected:
        raise Failure("log lines differ:\n  expected %s\n  got      %s\nfile:\n%s" %
                      (expected, got, text))


# ---- X server, tray and windows


class XSession:
    """A private Xvfb display, optionally with a window manager from Debian (`wm`: "metacity",
    "openbox"), desktop settings from an XSETTINGS daemon (`xsettings`: xsettingsd's
    configuration text) or X resources (`resources`, merged with xrdb), and a trayer panel as the
    system tray."""

    def __init__(self, tray=True, wm=None, xsettings=None, resources=None, screen="1024x768x24"):
        self.procs = []
        self.display = None
        self.tray = tray
        self.tray_proc = None
        self.wm = wm
        self.xsettings = xsettings
        self.resources = resources
        self.screen = screen
        self.files = None

    def __enter__(self):
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", self.screen, "-nolisten",
             "tcp", "-noreset"], pass_fds=(write_fd,), stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as pipe:
            # Xvfb writes the display number once it accepts connections.
            while not number.endswith(b"\n"):
                chunk = pipe.read(1)
                if not chunk:
                    raise Failure("Xvfb exited before naming its display")
                number += chunk
        self.display = ":" + number.decode().strip()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.files = tempfile.mkdtemp(prefix="quorvel-x-")
        if self.resources:
            path = os.path.join(self.files, "Xresources")
            with open(path, "w") as f:
                f.write(self.resources)
            self.run("xrdb", "-merge", path)
        if self.xsettings:
            path = os.path.join(self.files, "xsettingsd.conf")
            with open(path, "w") as f:
                f.write(self.xsettings)
            self._daemon(["xsettingsd", "-c", path])
            # The daemon owns its selection once its settings are on the root window's screen.
            wait_for(lambda: "_XSETTINGS_S0" in self._selection_owners(), 10, "xsettingsd")
        if self.wm:
            self._daemon([self.wm])
            wait_for(lambda: "window id" in self.run("xprop", "-root",
                                                     "_NET_SUPPORTING_WM_CHECK", check=False),
                     15, "the window manager %s" % self.wm)
        if self.tray:
            self.start_tray()
        return self

    def __exit__(self, *exc):
        for proc in reversed(self.procs):
            stop_process(proc)
        if self.files:
            shutil.rmtree(self.files, ignore_errors=True)
        return False

    def _daemon(self, args):
        proc = subprocess.Popen(args, env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
        self.procs.append(proc)
        return proc

    def _selection_owners(self):
        owners = []
        for name in ("_XSETTINGS_S0",):
            if _selection_owner(self.display, name):
                owners.append(name)
        return owners

    def start_tray(self):
        self.tray_proc = self._daemon(
            ["trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height",
             "32", "--expand", "false"])
        wait_for(lambda: self.tray_panel(), 10, "the trayer panel")

    def stop_tray(self):
        stop_process(self.tray_proc)

    def root_property(self, name):
        return self.run("xprop", "-root", name, check=False)

    def property(self, window, name):
        return self.run("xprop", "-id", str(window), name, check=False)

    def wm_state(self, window):
        """"Normal", "Iconic", "Withdrawn" or None, from the window's WM_STATE."""
        m = re.search(r"window state: (\w+)", self.property(window, "WM_STATE"))
        return m.group(1) if m else None

    def client_list(self):
        return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+",
                                                self.root_property("_NET_CLIENT_LIST"))]

    def run(self, *args, check=True):
        done = subprocess.run(list(args), env=self.env, capture_output=True, text=True,
                              timeout=20)
        if check and done.returncode != 0:
            raise Failure("%s failed: %s" % (" ".join(args), done.stderr.strip()))
        return done.stdout

    def xdotool(self, *args, check=True):
        return self.run("xdotool", *args, check=check)

    def find_windows(self, name, visible=True):
        """Ids of the windows whose name matches the regular expression `name`."""
        args = ["search"] + (["--onlyvisible"] if visible else []) + ["--name", name]
        return [int(w) for w in self.xdotool(*args, check=False).split()]

    def wait_window(self, name, timeout=15):
        found = wait_for(lambda: self.find_windows(name), timeout, "window %r" % name)
        if len(found) != 1:
            raise Failure("expected one window %r, found %d" % (name, len(found)))
        return found[0]

    def wait_gone(self, window, timeout=15):
        wait_for(lambda: not self.is_viewable(window), timeout, "window %#x to go" % window)

    def is_viewable(self, window):
        out = self.run("xwininfo", "-id", str(window), check=False)
        return "Map State: IsViewable" in out

    def absolute_rect(self, window):
        """(x, y, width, height) of any window, in root coordinates."""
        out = self.run("xwininfo", "-id", str(window))
        value = lambda key: int(re.search(key + r":\s+(-?\d+)", out).group(1))
        return (value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"),
                value("Height"))

    def geometry(self, window):
        """(x, y, width, height) of a top-level window; without a window manager its position
        is that of its client area."""
        out = self.xdotool("getwindowgeometry", "--shell", str(window))
        values = dict(line.split("=", 1) for line in out.split())
        return (int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"]))

    def click_at(self, x, y):
        self.xdotool("mousemove", str(x), str(y), "click", "1")

    def click(self, window, rect, origin=(0, 0)):
        """Clicks the centre of `rect`, given in the client area of `window` (plus `origin` for a
        control inside a group box)."""
        # xwininfo's absolute place holds under a reparenting window manager too.
        wx, wy, _, _ = self.absolute_rect(window)
        left, top, width, height = rect
        self.click_at(wx + origin[0] + left + width // 2, wy + origin[1] + top + height // 2)

    def answer_with_return(self, window):
        """Focuses a box and presses Return, which picks its default button."""
        self.xdotool("windowfocus", str(window))
        self.xdotool("key", "Return")

    def tray_panel(self):
        for line in self.run("xwininfo", "-root", "-tree", check=False).splitlines():
            m = re.match(r"\s*(0x[0-9a-f]+) \"panel\"", line)
            if m:
                return int(m.group(1), 16)
        return None

    def tray_icon(self, name="quorvel"):
        """Id of the docked icon window named `name` inside the trayer panel, or None."""
        panel = self.tray_panel()
        if panel is None:
            return None
        out = self.run("xwininfo", "-id", str(panel), "-tree", check=False)
        for line in out.splitlines():
            m = re.match(r"\s*(0x[0-9a-f]+) \"%s\"" % re.escape(name), line)
            if m and self.is_viewable(int(m.group(1), 16)):
                return int(m.group(1), 16)
        return None

    def send_close_request(self, window):
        """Sends WM_DELETE_WINDOW, as a window manager does for the title-bar close button."""
        send_delete_window(self.display, window)


def _selection_owner(display, selection):
    with XProbe(display) as probe:
        return probe.selection_owner(selection)


def send_delete_window(display, window):
    with XProbe(display) as probe:
        probe.close_request(window)


# ---- HTTP server on the loopback address


def http_answer(body, status="200 OK", headers=()):
    body = body.encode() if isinstance(body, str) else body
    head = ["HTTP/1.1 " + status, "Content-Type: text/html",
            "Content-Length: %d" % len(body), "Connection: close"] + list(headers)
    return ("\r\n".join(head) + "\r\n\r\n").encode() + body


# Scripted answers: the bytes to send, or CLOSE to drop the connection without a word.
CLOSE = None


class Stall:
    """An answer held back: the server reads the request, says nothing until `release()`, then
    sends `answer`."""

    def __init__(self, answer):
        self.answer = answer
        self.arrived = threading.Event()
        self.released = threading.Event()

    def release(self):
        self.released.set()


class LookupServer:
    """A what-is-my-IP page on 127.0.0.1 whose answer the test changes at will. It records the
    exact bytes of every request (one per connection) and the answer it gave."""

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        self.answer = http_answer("", "500 Internal Server Error")
        self.requests = []  # (request bytes, answer given)
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def set_answer(self, answer):
        with self.lock:
            self.answer = answer

    def count(self):
        with self.lock:
            return len(self.requests)

    def snapshot(self):
        with self.lock:
            return list(self.requests)

    def wait_requests(self, n, timeout=20):
        """Waits until `n` more requests than now have been answered."""
        target = self.count() + n
        wait_for(lambda: self.count() >= target, timeout,
                 "%d request(s) on port %d" % (n, self.port))

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                conn.settimeout(10)
                data = b""
                try:
                    while b"\r\n\r\n" not in data:
                        chunk = conn.recv(4096)
                        if not chunk:
                            break
                        data += chunk
                    with self.lock:
                        answer = self.answer
                        self.requests.append((data, answer))
                    if isinstance(answer, Stall):
                        answer.arrived.set()
                        answer.released.wait(60)
                        answer = answer.answer
                    if answer is not CLOSE:
                        conn.sendall(answer)
                except OSError:
                    pass

    def close(self):
        self.sock.close()


# ---- the program


class Install:
    """A fresh directory holding a copy of the executable (and by default icon.ico), and an
    empty working directory elsewhere to start it from."""

    def __init__(self, exe, icon=True, subdir="app"):
        self.root = tempfile.mkdtemp(prefix="quorvel-e2e-")
        self.dir = os.path.join(self.root, subdir)
        self.cwd = os.path.join(self.root, "cwd")
        os.makedirs(self.dir)
        os.mkdir(self.cwd)
        self.exe = os.path.join(self.dir, "quorvel")
        shutil.copy2(exe, self.exe)
        if icon:
            shutil.copy2(os.path.join(os.path.dirname(os.path.abspath(exe)), "icon.ico"),
                         self.dir)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w", newline="") as f:
            f.write(text)

    def read(self, name):
        with open(self.path(name), newline="") as f:
            return f.read()

    def exists(self, name):
        return os.path.lexists(self.path(name))

    def files(self):
        return sorted(os.listdir(self.dir))

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def settings_text(www1, www2, refresh=1, autolog=0):
    return ("[Settings]\nRefreshEvery=%d\nAutoLog=%d\nLogFilename=MyIPsLog.txt\nwww1=%s\n"
            "startparse1=#addr=#\nendparse1=#;#\nwww2=%s\nstartparse2=#ip:#\nendparse2=#<#\n" %
            (refresh, autolog, www1, www2))


def start_program(session, install, user=None):
    """Starts the installed program; with `user` (a name), under that user's ids."""
    out = open(os.path.join(install.root, "output.txt"), "wb")
    ids = None
    if user:
        import pwd
        entry = pwd.getpwnam(user)
        ids = (entry.pw_uid, entry.pw_gid)
        # The user must reach the install; what it may write is up to each test.
        os.chmod(install.root, 0o755)
        os.chmod(install.cwd, 0o777)

    def drop():
        if ids:
            os.setgroups([])
            os.setgid(ids[1])
            os.setuid(ids[0])

    try:
        return subprocess.Popen([install.exe], cwd=install.cwd, env=session.env, stdout=out,
                                stderr=subprocess.STDOUT, preexec_fn=drop)
    finally:
        out.close()


def program_output(install):
    try:
        with open(os.path.join(install.root, "output.txt"), errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def stop_process(proc):
    if proc.poll() is None:
        proc.terminate()
        try:
            proc.wait(5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def confirm_exit(session, proc, main_window, timeout=15):
    """Asks the main window to close, answers Yes in the Exit box and returns the exit code."""
    session.send_close_request(main_window)
    box = session.wait_window("^Exit$")
    session.answer_with_return(box)
    try:
        return proc.wait(timeout)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end within %d s of Yes" % timeout)


# ---- running a script


def _on_alarm(signum, frame):
    raise TimeoutError("overall time limit of %d s reached" % OVERALL_TIMEOUT_S)


class E2ETest(unittest.TestCase):
    """Base class: the executable path from the command line, and the overall time limit."""

    exe = None

    def setUp(self):
        signal.signal(signal.SIGALRM, _on_alarm)
        signal.alarm(OVERALL_TIMEOUT_S)

    def tearDown(self):
        signal.alarm(0)

    def new_install(self, **kwargs):
        """An Install removed when the test ends, whatever happens."""
        install = Install(self.exe, **kwargs)
        self.addCleanup(install.cleanup)
        return install

    def start(self, session, install, user=None):
        """Starts the program; it is stopped when the test ends, if it is still running."""
        proc = start_program(session, install, user)
        self.addCleanup(stop_process, proc)
        return proc


def run_tests():
    if len(sys.argv) != 2:
        sys.exit("usage: %s <path-to-quorvel>" % sys.argv[0])
    E2ETest.exe = os.path.abspath(sys.argv[1])
    if not os.access(E2ETest.exe, os.X_OK):
        sys.exit("not an executable: %s" % E2ETest.exe)
    program = unittest.main(argv=sys.argv[:1], exit=False, verbosity=2)
    sys.exit(0 if program.result.wasSuccessful() else 1)
