"""A start without icon.ico beside the executable: the error report comes before the main window,
start-up stops before the start line and the settings load, and the exit keeps the stored
settings unless the user changed one."""

import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403

STORED = settings_text("127.0.0.1:1", "127.0.0.1:2/alt", refresh=7, autolog=-1)


class MissingIcon(E2ETest):
    def setUp(self):
        super().setUp()
        self.install = self.new_install(icon=False)
        self.install.write("QuorvelSettings.ini", STORED)
        self.before = os.stat(self.install.path("QuorvelSettings.ini"))

    def start_and_dismiss_report(self, x):
        """Starts the program, checks that the report comes first and answers it with OK."""
        self.proc = self.start(x, self.install)
        shown = wait_for(lambda: x.find_windows("^quorvel$") or x.find_windows(MAIN_TITLE), 15,
                         "the error report or the main window")
        self.assertEqual(x.find_windows(MAIN_TITLE), [],
                         "the main window showed before the error report")
        self.assertEqual(len(shown), 1)
        x.answer_with_return(shown[0])
        x.wait_gone(shown[0])
        main = x.wait_window("^%s$" % MAIN_TITLE)
        # No start line: the log file does not exist yet.
        self.assertEqual(self.install.files(), ["QuorvelSettings.ini", "quorvel"])
        return main

    def test_exit_without_changes_keeps_the_settings_file(self):
        with XSession(tray=False) as x:
            started = datetime.datetime.now()
            main = self.start_and_dismiss_report(x)
            code = confirm_exit(x, self.proc, main)
            finished = datetime.datetime.now()
            self.assertEqual(code, 0, program_output(self.install))
        self.assertEqual(self.install.read("QuorvelSettings.ini"), STORED)
        after = os.stat(self.install.path("QuorvelSettings.ini"))
        self.assertEqual((after.st_ino, after.st_mtime_ns),
                         (self.before.st_ino, self.before.st_mtime_ns),
                         "the settings file was rewritten")
        check_log(self.install.read("MyIPsLog.txt"), [(EVENT_STOPPED, "")], started, finished)

    def test_exit_after_an_edit_saves_what_the_window_shows(self):
        with XSession(tray=False) as x:
            main = self.start_and_dismiss_report(x)
            x.click(main, EDIT_WWW1, GROUP_ORIGIN)
            x.xdotool("key", "ctrl+a")
            x.xdotool("type", "127.0.0.1:9")
            code = confirm_exit(x, self.proc, main)
            self.assertEqual(code, 0, program_output(self.install))
        # The designed values of the window, keys in the order of the existing file.
        self.assertEqual(self.install.read("QuorvelSettings.ini"),
                         "[Settings]\nRefreshEvery=30\nAutoLog=-1\nLogFilename=MyIPsLog.txt\n"
                         "www1=127.0.0.1:9\nstartparse1=Edit1\nendparse1=Edit1\nwww2=Edit1\n"
                         "startparse2=Edit1\nendparse2=Edit1\n")


if __name__ == "__main__":
    run_tests()
