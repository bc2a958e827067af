"""The first start, with no settings file beside the executable: nothing is created until a
confirmed exit, which saves what the controls hold."""

import datetime
import os
import stat
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403

# Every missing key reads "0": the interval 1 s, auto-log off and "0" in each of the seven edits.
SAVED_AFTER_FIRST_START = ("[Settings]\nRefreshEvery=1\nAutoLog=0\nLogFilename=0\nwww1=0\n"
                           "startparse1=0\nendparse1=0\nwww2=0\nstartparse2=0\nendparse2=0\n")


class FirstStart(E2ETest):
    def test_no_settings_file_until_a_confirmed_exit(self):
        install = self.new_install()
        umask = os.umask(0o022)
        os.umask(umask)
        with XSession(tray=False) as x:
            started = datetime.datetime.now()
            proc = self.start(x, install)
            main = x.wait_window("^%s$" % MAIN_TITLE)
            self.assertEqual(install.files(), ["MyIPsLog.txt", "icon.ico", "quorvel"])
            start_log = install.read("MyIPsLog.txt")

            # Declining the exit changes nothing, on screen or on disk.
            x.send_close_request(main)
            box = x.wait_window("^Exit$")
            x.xdotool("windowfocus", str(box))
            x.xdotool("key", "Escape")
            x.wait_gone(box)
            self.assertTrue(x.is_viewable(main))
            self.assertIsNone(proc.poll(), "the program ended after No")
            self.assertEqual(install.files(), ["MyIPsLog.txt", "icon.ico", "quorvel"])
            self.assertEqual(install.read("MyIPsLog.txt"), start_log)

            code = confirm_exit(x, proc, main)
            finished = datetime.datetime.now()
            self.assertEqual(code, 0, program_output(install))

        self.assertEqual(install.read("QuorvelSettings.ini"), SAVED_AFTER_FIRST_START)
        # The start line goes to the designed log name; the stop line to the loaded one, "0".
        check_log(install.read("MyIPsLog.txt"), [(EVENT_STARTED, "")], started, finished)
        check_log(install.read("0"), [(EVENT_STOPPED, "")], started, finished)
        for name in ("QuorvelSettings.ini", "MyIPsLog.txt", "0"):
            mode = stat.S_IMODE(os.stat(install.path(name)).st_mode)
            self.assertEqual(mode, 0o666 & ~umask, "mode of %s: %o" % (name, mode))
        self.assertEqual(os.listdir(install.cwd), [], "files written to the working directory")


if __name__ == "__main__":
    run_tests()
