"""Helpers for the install tests: a private home for an unprivileged user (the tests run as root,
for whom permissions do not bind), the install scripts run as that user, and desktop entries
read and run as a desktop would."""

import ctypes
import os
import pwd
import re
import shutil
import subprocess
import sys
import tempfile

from e2e_support import Failure

USER = "nobody"
ICON_SIZES = (16, 32, 48, 256)


def dropping_privileges():
    return os.geteuid() == 0


class UserHome:
    """A temporary home owned by the user the scripts run as, with the XDG variables pointed
    into it (or unset, for the defaults)."""

    def __init__(self, xdg=True):
        self.root = tempfile.mkdtemp(prefix="quorvel-install-")
        os.chmod(self.root, 0o755)
        if dropping_privileges():
            entry = pwd.getpwnam(USER)
            self.uid, self.gid = entry.pw_uid, entry.pw_gid
        else:
            self.uid, self.gid = os.getuid(), os.getgid()
        self.home = self.mkdir("home")
        self.cwd = self.mkdir("elsewhere")
        self.env = {"HOME": self.home, "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
                    "LANG": "C.UTF-8"}
        if xdg:
            self.env["XDG_DATA_HOME"] = self.mkdir("xdg-data")
            self.env["XDG_CONFIG_HOME"] = self.mkdir("xdg-config")
        self.data_home = self.env.get("XDG_DATA_HOME", os.path.join(self.home, ".local/share"))
        self.config_home = self.env.get("XDG_CONFIG_HOME", os.path.join(self.home, ".config"))

    def mkdir(self, name):
        path = os.path.join(self.root, name)
        os.makedirs(path, exist_ok=True)
        os.chown(path, self.uid, self.gid)
        return path

    def give(self, path):
        """Hands a tree to the user."""
        for dirpath, dirnames, filenames in os.walk(path):
            os.chown(dirpath, self.uid, self.gid)
            for name in filenames:
                os.lchown(os.path.join(dirpath, name), self.uid, self.gid)

    @property
    def default_dir(self):
        return os.path.join(self.data_home, "quorvel")

    @property
    def bin_link(self):
        return os.path.join(self.home, ".local/bin/quorvel")

    @property
    def menu_entry(self):
        return os.path.join(self.data_home, "applications/quorvel.desktop")

    @property
    def autostart_entry(self):
        return os.path.join(self.config_home, "autostart/quorvel.desktop")

    def icon(self, size):
        return os.path.join(self.data_home, "icons/hicolor/%dx%d/apps/quorvel.png" % (size, size))

    def all_files(self):
        """Every file and link under the home and the XDG directories, relative to the root."""
        found = []
        for dirpath, dirnames, filenames in os.walk(self.root):
            for name in filenames:
                found.append(os.path.relpath(os.path.join(dirpath, name), self.root))
            for name in dirnames:
                if os.path.islink(os.path.join(dirpath, name)):
                    found.append(os.path.relpath(os.path.join(dirpath, name), self.root))
        return sorted(f for f in found if not f.startswith(("stage", "elsewhere")))

    def preexec(self, hide=()):
        """The child's set-up: hide `hide` (trees the installed program must not need) behind
        empty file systems in a mount namespace of its own, then become the user."""
        uid, gid = self.uid, self.gid

        def setup():
            if hide:
                hide_trees(hide)
            if dropping_privileges():
                os.setgroups([])
                os.setgid(gid)
                os.setuid(uid)
        return setup

    def run(self, argv, extra_env=None, cwd=None, hide=(), check=True):
        env = dict(self.env, **(extra_env or {}))
        done = subprocess.run(argv, env=env, cwd=cwd or self.cwd, capture_output=True,
                              text=True, timeout=300, preexec_fn=self.preexec(hide))
        if check and done.returncode != 0:
            raise Failure("%s failed (%d):\n%s%s" % (" ".join(argv), done.returncode,
                                                   done.stdout, done.stderr))
        return done

    def popen(self, argv, extra_env=None, cwd=None, hide=()):
        env = dict(self.env, **(extra_env or {}))
        out = open(os.path.join(self.root, "elsewhere", "program-output.txt"), "ab")
        try:
            return subprocess.Popen(argv, env=env, cwd=cwd or self.cwd, stdout=out,
                                    stderr=subprocess.STDOUT, preexec_fn=self.preexec(hide))
        finally:
            out.close()

    def cleanup(self):
        shutil.rmtree(self.root, ignore_errors=True)


def can_hide_trees():
    """Whether a child can get a mount namespace of its own (root, and not refused by a
    container)."""
    if os.geteuid() != 0:
        return False
    done = subprocess.run(["unshare", "-m", "true"], capture_output=True)
    return done.returncode == 0


def trees_to_hide(home, *paths):
    """Of `paths`, those a child can hide from the installed program: not where the test's own
    files are. Empty, with a note, where no mount namespace can be had."""
    if not can_hide_trees():
        print("note: no mount namespace here; the build and source trees stay visible",
              file=sys.stderr)
        return ()
    inside = lambda p: os.path.commonpath([os.path.abspath(p), home.root]) == os.path.abspath(p)
    return tuple(p for p in paths if not inside(p))


def hide_trees(paths):
    libc = ctypes.CDLL(None, use_errno=True)
    clone_newns, ms_rec, ms_private = 0x00020000, 0x4000, 0x40000
    if libc.unshare(clone_newns) != 0:
        os._exit(120)
    if libc.mount(b"none", b"/", None, ms_rec | ms_private, None) != 0:
        os._exit(121)
    for path in paths:
        if libc.mount(b"tmpfs", path.encode(), b"tmpfs", 0, None) != 0:
            os._exit(122)


def stage(exe, home):
    """The release archive's contents, installed from the build tree of `exe` into a directory
    the user owns."""
    build = os.path.dirname(os.path.abspath(exe))
    target = os.path.join(home.root, "stage")
    subprocess.run(["cmake", "--install", build, "--prefix", target], check=True,
                   capture_output=True, timeout=120)
    home.give(target)
    return target


# ---- desktop entries


def read_entry(path):
    """The keys of a desktop entry's [Desktop Entry] group."""
    keys = {}
    group = None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.rstrip("\n")
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and "=" in line and not line.startswith("#"):
                key, value = line.split("=", 1)
                keys[key.strip()] = value.strip()
    return keys


def unescape_string(value):
    """A desktop entry's string escapes: \\s \\n \\t \\r \\\\."""
    table = {"s": " ", "n": "\n", "t": "\t", "r": "\r", "\\": "\\"}
    return re.sub(r"\\(.)", lambda m: table.get(m.group(1), m.group(0)), value)


def exec_argv(value):
    """The argument vector a launcher makes of an Exec value: string escapes, then the
    double-quote rules, then field codes (dropped, as for a start without files)."""
    text = unescape_string(value)
    args, cur, i, quoted, have = [], "", 0, False, False
    while i < len(text):
        c = text[i]
        if quoted:
            if c == "\\" and i + 1 < len(text) and text[i + 1] in '"`$\\':
                cur += text[i + 1]
                i += 1
            elif c == '"':
                quoted = False
            else:
                cur += c
        elif c == '"':
            quoted, have = True, True
        elif c == " ":
            if have or cur:
                args.append(cur)
            cur, have = "", False
        else:
            cur += c
        i += 1
    if quoted:
        raise Failure("unterminated quote in Exec=%s" % value)
    if have or cur:
        args.append(cur)
    result = []
    for arg in args:
        if re.fullmatch(r"%[fFuUdDnNickvm]", arg):
            continue
        result.append(arg.replace("%%", "%"))
    return result


def validate_entry(path):
    """desktop-file-validate's complaints about `path` (empty when it has none)."""
    done = subprocess.run(["desktop-file-validate", path], capture_output=True, text=True)
    return (done.stdout + done.stderr).strip() or ("" if done.returncode == 0 else
                                                   "exit code %d" % done.returncode)
