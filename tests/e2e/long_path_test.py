"""An install directory whose path is longer than 255 bytes: the files still go beside the
executable, never into the working directory."""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403


class LongPath(E2ETest):
    def test_files_stay_beside_an_executable_deep_in_the_tree(self):
        install = self.new_install(subdir=os.path.join("d" * 120, "e" * 120, "f" * 60))
        self.assertGreater(len(install.exe), 300)
        install.write("QuorvelSettings.ini", "[Settings]\nRefreshEvery=7\nLogFilename=deep.txt\n")
        with XSession(tray=False) as x:
            proc = self.start(x, install)
            main = x.wait_window("^%s$" % MAIN_TITLE)
            self.assertEqual(confirm_exit(x, proc, main), 0, program_output(install))
        self.assertTrue(install.exists("icon.ico"))
        self.assertEqual(install.read("MyIPsLog.txt").count("\n"), 1)
        self.assertTrue(install.read("deep.txt").startswith(EVENT_STOPPED + "  Date: "))
        self.assertIn("RefreshEvery=7\n", install.read("QuorvelSettings.ini"))
        self.assertEqual(os.listdir(install.cwd), [], "files written to the working directory")


if __name__ == "__main__":
    run_tests()
