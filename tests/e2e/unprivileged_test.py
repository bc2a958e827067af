"""Files the user may not write, with the program run as an unprivileged user (the tests run as
root, for whom permission bits do not bind): the errors are reported, the window stays open and
nothing of the user's is overwritten."""

import os
import pwd
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403

USER = "nobody"
SETTINGS = "[Settings]\nRefreshEvery=7\nAutoLog=0\nLogFilename=MyIPsLog.txt\nwww1=kept.example\n"


@unittest.skipUnless(os.geteuid() == 0, "needs root to run the program as another user")
class Unprivileged(E2ETest):
    def answer_report(self, x):
        """Answers OK (Return) in the error report, titled with the executable's name."""
        box = x.wait_window("^quorvel$")
        x.answer_with_return(box)
        x.wait_gone(box)

    def close_expecting_report(self, x, proc, main):
        x.send_close_request(main)
        x.answer_with_return(x.wait_window("^Exit$"))
        self.answer_report(x)
        self.assertIsNone(proc.poll(), "the program ended although the exit failed")
        self.assertTrue(x.is_viewable(main), "the window must stay open")

    def test_unwritable_directory_reports_the_start_and_stop_lines(self):
        install = self.new_install()
        install.write("QuorvelSettings.ini", SETTINGS)
        os.chmod(install.dir, 0o755)  # owned by root: the user cannot create the log
        with XSession(tray=False) as x:
            proc = self.start(x, install, user=USER)
            # The failed start line is reported before the window is shown.
            box = x.wait_window("^quorvel$")
            self.assertEqual(x.find_windows("^%s$" % MAIN_TITLE), [])
            x.answer_with_return(box)
            main = x.wait_window("^%s$" % MAIN_TITLE)
            self.close_expecting_report(x, proc, main)
        self.assertEqual(install.files(), ["QuorvelSettings.ini", "icon.ico", "quorvel"])
        self.assertEqual(install.read("QuorvelSettings.ini"), SETTINGS)

    def test_read_only_settings_file_is_reported_and_kept(self):
        install = self.new_install()
        install.write("QuorvelSettings.ini", SETTINGS)
        entry = pwd.getpwnam(USER)
        os.chown(install.dir, entry.pw_uid, entry.pw_gid)
        os.chown(install.path("QuorvelSettings.ini"), entry.pw_uid, entry.pw_gid)
        os.chmod(install.path("QuorvelSettings.ini"), 0o444)
        with XSession(tray=False) as x:
            started = datetime.datetime.now()
            proc = self.start(x, install, user=USER)
            main = x.wait_window("^%s$" % MAIN_TITLE)
            self.close_expecting_report(x, proc, main)
            finished = datetime.datetime.now()
        self.assertEqual(install.read("QuorvelSettings.ini"), SETTINGS)
        check_log(install.read("MyIPsLog.txt"), [(EVENT_STARTED, ""), (EVENT_STOPPED, "")],
                  started, finished)


if __name__ == "__main__":
    run_tests()
