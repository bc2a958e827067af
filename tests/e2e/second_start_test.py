"""A second start in the same directory, as a user makes it from the menu or at login: the running
copy's window comes to the front (back from the tray too), the second start ends with 0 and has
written nothing. A copy in another directory runs alongside, and a copy killed outright does not
block the next start. Run under real window managers, which decide what "front" means."""

import datetime
import os
import re
import signal
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403

WINDOW_MANAGERS = ["metacity", "openbox"]


def start_window_manager(session, name):
    proc = subprocess.Popen([name], env=session.env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    session.procs.append(proc)
    wait_for(lambda: subprocess.run(["wmctrl", "-m"], env=session.env,
                                    capture_output=True).returncode == 0, 10, name)


def root_windows(session, prop):
    out = session.run("xprop", "-root", prop)
    return [int(w, 16) for w in re.findall(r"0x[0-9a-f]+", out)]


def window_text_property(session, window, prop):
    out = session.run("xprop", "-id", str(window), prop)
    m = re.search(r'= "(.*)"', out)
    return m.group(1) if m else None


def snapshot(install):
    """Every file of the directory with its bytes."""
    result = {}
    for name in install.files():
        with open(install.path(name), "rb") as f:
            result[name] = f.read()
    return result


def click_in_client(session, window, rect):
    """Clicks the centre of `rect` in the client area, wherever the window manager's frame put it."""
    x, y, _, _ = session.absolute_rect(window)
    left, top, width, height = rect
    session.click_at(x + left + width // 2, y + top + height // 2)


class SecondStart(E2ETest):
    def second_start(self, session, install, startup_id=None):
        env = dict(session.env)
        env.pop("DESKTOP_STARTUP_ID", None)
        if startup_id:
            env["DESKTOP_STARTUP_ID"] = startup_id
        done = subprocess.run([install.exe], cwd=install.cwd, env=env, capture_output=True,
                              timeout=20)
        self.assertEqual(done.returncode, 0, done.stderr)
        return done

    def assert_in_front(self, session, window):
        wait_for(lambda: root_windows(session, "_NET_ACTIVE_WINDOW") == [window], 10,
                 "window %#x to be active" % window)
        stacking = [w for w in root_windows(session, "_NET_CLIENT_LIST_STACKING")
                    if session.find_windows("^%s$" % MAIN_TITLE).count(w)]
        self.assertEqual(stacking[-1], window, "not on top of the other main window")

    def run_with(self, wm):
        first = self.new_install()
        other = self.new_install()
        settings = settings_text("127.0.0.1:9", "127.0.0.1:9")
        first.write("QuorvelSettings.ini", settings)
        other.write("QuorvelSettings.ini", settings)
        with XSession() as x:
            start_window_manager(x, wm)
            proc = self.start(x, first)
            main = x.wait_window("^%s$" % MAIN_TITLE)
            wait_for(lambda: first.exists("MyIPsLog.txt"), 10, "the start line")
            before = snapshot(first)

            # Another directory: a second, independent watch whose window now has the focus.
            other_proc = self.start(x, other)
            others = wait_for(lambda: [w for w in x.find_windows("^%s$" % MAIN_TITLE)
                                       if w != main], 15, "the other directory's window")
            self.assertEqual(len(others), 1)
            wait_for(lambda: root_windows(x, "_NET_ACTIVE_WINDOW") == others, 10,
                     "the other window to be active")
            self.assertIsNone(other_proc.poll())
            check_log(other.read("MyIPsLog.txt"), [(EVENT_STARTED, "")], datetime.datetime.min,
                      datetime.datetime.now())

            self.second_start(x, first)
            self.assert_in_front(x, main)
            self.assertIsNone(proc.poll(), "the running copy ended")
            self.assertEqual(snapshot(first), before)

            # From the tray, with a launcher's startup id: the window comes back, the tray icon
            # goes, and the launch feedback is handed to the window.
            click_in_client(x, main, BUTTON_HIDE_TO_TRAY)
            wait_for(lambda: x.tray_icon() is not None, 10, "the tray icon")
            x.wait_gone(main)
            startup_id = "menu-launcher-7-test_TIME%d" % 4242
            self.second_start(x, first, startup_id)
            wait_for(lambda: x.is_viewable(main), 10, "the window back from the tray")
            wait_for(lambda: x.tray_icon() is None, 10, "the tray icon to go")
            self.assert_in_front(x, main)
            self.assertEqual(window_text_property(x, main, "_NET_STARTUP_ID"), startup_id)
            self.assertEqual(snapshot(first), before)
            self.assertIsNone(other_proc.poll(), "the other directory's copy ended")

            # Killed outright, the first copy leaves nothing that blocks the next start.
            proc.send_signal(signal.SIGKILL)
            proc.wait(10)
            x.wait_gone(main)
            started = datetime.datetime.now()
            again = self.start(x, first)
            main = wait_for(lambda: [w for w in x.find_windows("^%s$" % MAIN_TITLE)
                                     if w not in others], 15, "the new window")[0]
            wait_for(lambda: first.read("MyIPsLog.txt") != before["MyIPsLog.txt"].decode(), 10,
                     "the new start line")
            log = first.read("MyIPsLog.txt")
            self.assertTrue(log.startswith(before["MyIPsLog.txt"].decode()))
            check_log(log[len(before["MyIPsLog.txt"]):], [(EVENT_STARTED, "")], started,
                      datetime.datetime.now())
            self.assertEqual(confirm_exit(x, again, main), 0)
            self.assertEqual(confirm_exit(x, other_proc, others[0]), 0)

    def test_metacity(self):
        self.run_with("metacity")

    def test_openbox(self):
        self.run_with("openbox")


if __name__ == "__main__":
    run_tests()
