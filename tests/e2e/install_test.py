"""Installing for a user as that user (not root): where the files go, the menu and login entries
as a desktop reads and runs them, the link, an upgrade over a running installation, and
uninstalling with and without --purge."""

import datetime
import os
import struct
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403
from install_support import *  # noqa: E402,F403

SETTINGS = settings_text("127.0.0.1:9", "127.0.0.1:9")


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        raise Failure("%s is not a PNG" % path)
    return struct.unpack(">II", head[16:24])


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def seed_settings(home, dir, text=SETTINGS):
    """Settings as the user keeps them (sites on a closed loopback port, no watch at start)."""
    with open(os.path.join(dir, "QuorvelSettings.ini"), "w") as f:
        f.write(text)
    home.give(dir)


class InstallTest(E2ETest):
    def setUp(self):
        super().setUp()
        if not dropping_privileges():
            print("note: not root, so the scripts run as the current user", file=sys.stderr)

    def new_home(self, **kwargs):
        home = UserHome(**kwargs)
        self.addCleanup(home.cleanup)
        return home

    def start_installed(self, session, home, argv, hide=()):
        proc = home.popen(argv, extra_env={"DISPLAY": session.display}, hide=hide)
        self.addCleanup(stop_process, proc)
        return proc

    def run_menu_entry(self, session, home, entry, install_dir, hide=()):
        """Runs the entry's Exec as a launcher does (from the home directory), checks that the
        window maps and the start line lands beside the program, then exits the program."""
        keys = read_entry(entry)
        argv = exec_argv(keys["Exec"])
        self.assertEqual(argv, [os.path.join(install_dir, "quorvel")])
        log = os.path.join(install_dir, "MyIPsLog.txt")
        before = read_bytes(log) if os.path.exists(log) else b""
        started = datetime.datetime.now()
        proc = home.popen(argv, extra_env={"DISPLAY": session.display}, cwd=home.home,
                          hide=hide)
        self.addCleanup(stop_process, proc)
        main = session.wait_window("^%s$" % MAIN_TITLE)
        self.assertEqual(confirm_exit(session, proc, main), 0)
        text = read_bytes(log)
        self.assertTrue(text.startswith(before))
        check_log(text[len(before):].decode(), [(EVENT_STARTED, ""), (EVENT_STOPPED, "")],
                  started, datetime.datetime.now())
        self.assertFalse(os.path.exists(os.path.join(home.home, "MyIPsLog.txt")),
                         "the log went into the working directory")

    def assert_entry(self, path, install_dir):
        self.assertEqual(validate_entry(path), "", path)
        keys = read_entry(path)
        self.assertEqual(exec_argv(keys["Exec"]), [os.path.join(install_dir, "quorvel")])
        self.assertEqual(keys["Type"], "Application")
        self.assertEqual(keys["Name"], "Quorvel")
        self.assertEqual(keys["Icon"], "quorvel")
        self.assertEqual(keys["Terminal"], "false")
        self.assertEqual(keys["Categories"].split(";")[0], "Network")
        for key in ("GenericName", "Comment", "StartupNotify", "Keywords"):
            self.assertTrue(keys.get(key), key)

    def test_install_run_autostart_and_uninstall(self):
        home = self.home = self.new_home(xdg=False)
        src = stage(self.exe, home)
        out = home.run([os.path.join(src, "install")]).stdout
        dir = home.default_dir
        self.assertIn(dir, out)
        self.assertEqual(sorted(os.listdir(dir)), ["icon.ico", "quorvel"])
        self.assertEqual(read_bytes(os.path.join(dir, "quorvel")), read_bytes(self.exe))
        self.assertEqual(os.stat(os.path.join(dir, "quorvel")).st_mode & 0o777, 0o755)
        self.assertEqual(os.stat(dir).st_uid, home.uid)
        self.assertEqual(os.readlink(home.bin_link), os.path.join(dir, "quorvel"))
        for size in ICON_SIZES:
            self.assertEqual(png_size(home.icon(size)), (size, size))
        self.assert_entry(home.menu_entry, dir)
        self.assertFalse(os.path.exists(home.autostart_entry))

        home.run([os.path.join(src, "install"), "--autostart"])
        self.assert_entry(home.autostart_entry, dir)
        home.run([os.path.join(src, "install"), "--no-autostart"])
        self.assertFalse(os.path.exists(home.autostart_entry))
        self.assertTrue(os.path.exists(home.menu_entry))
        home.run([os.path.join(src, "install"), "--autostart"])
        seed_settings(home, dir)

        with XSession(tray=False) as x:
            # The installed program needs nothing from the build or the staging tree.
            self.run_menu_entry(x, home, home.menu_entry, dir, hide=self.hidden(src))
            self.run_menu_entry(x, home, home.autostart_entry, dir, hide=self.hidden(src))
            # The link runs the same program, which keeps its files beside its target.
            log_lines = len(read_bytes(os.path.join(dir, "MyIPsLog.txt")).splitlines())
            proc = self.start_installed(x, home, [home.bin_link])
            main = x.wait_window("^%s$" % MAIN_TITLE)
            self.assertEqual(os.readlink("/proc/%d/exe" % proc.pid),
                             os.path.join(dir, "quorvel"))
            self.assertEqual(confirm_exit(x, proc, main), 0)
            self.assertEqual(len(read_bytes(os.path.join(dir, "MyIPsLog.txt")).splitlines()),
                             log_lines + 2)
        self.assertEqual(sorted(os.listdir(dir)),
                         ["MyIPsLog.txt", "QuorvelSettings.ini", "icon.ico", "quorvel"])
        settings = read_bytes(os.path.join(dir, "QuorvelSettings.ini"))
        log = read_bytes(os.path.join(dir, "MyIPsLog.txt"))

        out = home.run([os.path.join(src, "uninstall")]).stdout
        self.assertIn(os.path.join(dir, "QuorvelSettings.ini"), out)
        self.assertIn(os.path.join(dir, "MyIPsLog.txt"), out)
        self.assertEqual(sorted(os.listdir(dir)), ["MyIPsLog.txt", "QuorvelSettings.ini"])
        self.assertEqual(read_bytes(os.path.join(dir, "QuorvelSettings.ini")), settings)
        self.assertEqual(read_bytes(os.path.join(dir, "MyIPsLog.txt")), log)
        rel = lambda p: os.path.relpath(p, home.root)
        self.assertEqual(home.all_files(), sorted([rel(os.path.join(dir, "MyIPsLog.txt")),
                                                   rel(os.path.join(dir, "QuorvelSettings.ini"))]))

        home.run([os.path.join(src, "uninstall"), "--purge"])
        self.assertFalse(os.path.exists(dir))
        self.assertEqual(home.all_files(), [])

    def hidden(self, src):
        """The trees the installed program must not need: staging, build and source."""
        here = os.path.dirname(os.path.abspath(__file__))
        return trees_to_hide(self.home, src, os.path.dirname(self.exe),
                             os.path.dirname(os.path.dirname(here)))

    def test_other_directory_with_awkward_name_and_xdg_variables(self):
        home = self.new_home(xdg=True)
        src = stage(self.exe, home)
        dir = os.path.join(home.mkdir("My Apps"), "quorvel 100% \"$HOME\" `x` \\ 'q'")
        home.run([os.path.join(src, "install"), "--dir", dir, "--autostart"])
        self.assertTrue(home.menu_entry.startswith(home.env["XDG_DATA_HOME"]))
        self.assertTrue(home.autostart_entry.startswith(home.env["XDG_CONFIG_HOME"]))
        self.assert_entry(home.menu_entry, dir)
        self.assert_entry(home.autostart_entry, dir)
        for size in ICON_SIZES:
            self.assertEqual(png_size(home.icon(size)), (size, size))
        self.assertFalse(os.path.exists(os.path.join(home.home, ".local/share")),
                         "XDG_DATA_HOME was not honoured")
        seed_settings(home, dir)
        with XSession(tray=False) as x:
            self.run_menu_entry(x, home, home.menu_entry, dir)
        home.run([os.path.join(src, "uninstall"), "--dir", dir, "--purge"])
        self.assertFalse(os.path.exists(dir))
        self.assertEqual(home.all_files(), [])

    def test_upgrade_over_a_running_installation(self):
        home = self.new_home()
        src = stage(self.exe, home)
        home.run([os.path.join(src, "install")])
        dir = home.default_dir
        program = os.path.join(dir, "quorvel")
        seed_settings(home, dir)
        # The new version: the same program with bytes appended, which the loader ignores.
        with open(os.path.join(src, "quorvel"), "ab") as f:
            f.write(b"\0upgraded\0")
        new_program = read_bytes(os.path.join(src, "quorvel"))
        with XSession() as x:
            proc = self.start_installed(x, home, [program])
            main = x.wait_window("^%s$" % MAIN_TITLE)
            old_inode = os.stat(program).st_ino
            before = {name: read_bytes(os.path.join(dir, name))
                      for name in ("QuorvelSettings.ini", "MyIPsLog.txt")}

            home.run([os.path.join(src, "install")])
            self.assertEqual(read_bytes(program), new_program)
            self.assertNotEqual(os.stat(program).st_ino, old_inode, "not replaced by rename")
            self.assertIsNone(proc.poll(), "the running copy ended")
            self.assertTrue(os.readlink("/proc/%d/exe" % proc.pid).endswith(" (deleted)"))
            for name, content in before.items():
                self.assertEqual(read_bytes(os.path.join(dir, name)), content, name)
            self.assertEqual(sorted(os.listdir(dir)),
                             ["MyIPsLog.txt", "QuorvelSettings.ini", "icon.ico", "quorvel"])

            # The new program meets the old one still running and hands over to it.
            done = home.run([program], extra_env={"DISPLAY": x.display})
            self.assertEqual(done.returncode, 0)
            for name, content in before.items():
                self.assertEqual(read_bytes(os.path.join(dir, name)), content, name)
            self.assertEqual(confirm_exit(x, proc, main), 0)

    def test_uninstall_leaves_what_is_not_its_own(self):
        home = self.new_home()
        src = stage(self.exe, home)
        home.run([os.path.join(src, "install")])
        dir = home.default_dir
        seed_settings(home, dir)
        uninstall = [os.path.join(src, "uninstall"), "--purge"]

        # Not an installation at all.
        done = home.run(uninstall + ["--dir", home.home], check=False)
        self.assertNotEqual(done.returncode, 0)
        self.assertIn("no Quorvel installation", done.stderr)

        # Running: refused.
        with XSession(tray=False) as x:
            proc = self.start_installed(x, home, [os.path.join(dir, "quorvel")])
            main = x.wait_window("^%s$" % MAIN_TITLE)
            done = home.run(uninstall, check=False)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("running", done.stderr)
            self.assertEqual(confirm_exit(x, proc, main), 0)
        installed = home.all_files()

        # Another user's file in the directory: refused, nothing removed.
        if dropping_privileges():
            with open(os.path.join(dir, "notes.txt"), "w") as f:
                f.write("root's\n")
            done = home.run(uninstall, check=False)
            self.assertNotEqual(done.returncode, 0)
            self.assertIn("another user", done.stderr)
            self.assertEqual(home.all_files(), sorted(installed + [
                os.path.relpath(os.path.join(dir, "notes.txt"), home.root)]))
            os.remove(os.path.join(dir, "notes.txt"))
        else:
            print("note: not root, cannot place another user's file", file=sys.stderr)

        # The user's own files stay, and with them the directory; the configured log goes.
        seed_settings(home, dir, SETTINGS.replace("LogFilename=MyIPsLog.txt",
                                                  "logfilename = \"ip log.txt\""))
        for name in ("ip log.txt", "mine.txt"):
            with open(os.path.join(dir, name), "w") as f:
                f.write("kept?\n")
        home.give(dir)
        done = home.run(uninstall)
        self.assertEqual(sorted(os.listdir(dir)), ["mine.txt"])
        self.assertIn("mine.txt", done.stdout)
        self.assertEqual(home.all_files(),
                         [os.path.relpath(os.path.join(dir, "mine.txt"), home.root)])


if __name__ == "__main__":
    run_tests()
