"""The release archive made by CPack, unpacked by a user into a fresh directory with the build and
source trees out of sight: it holds what it should, installs without a compiler, and the
installed program runs from the menu entry; uninstall --purge then leaves nothing."""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tarfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403
from install_support import *  # noqa: E402,F403

# What a desktop system has without any development package.
BASIC_TOOLS = ["bash", "cat", "chmod", "cp", "dirname", "find", "flock", "grep", "head", "id",
               "ln", "mkdir", "mktemp", "mv", "readlink", "realpath", "rm", "rmdir", "touch",
               "awk"]
SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def project_version():
    with open(os.path.join(SOURCE, "CMakeLists.txt")) as f:
        return re.search(r"project\(quorvel VERSION (\d+\.\d+\.\d+)", f.read()).group(1)


class ReleaseArchive(E2ETest):
    def test_archive_installs_and_runs_without_the_build_tree(self):
        home = UserHome()
        self.addCleanup(home.cleanup)
        build = os.path.dirname(self.exe)
        packages = os.path.join(home.root, "packages")
        subprocess.run(["cpack", "--config", os.path.join(build, "CPackConfig.cmake"), "-B",
                        packages], check=True, capture_output=True, timeout=300)
        name = "quorvel-%s-linux-%s" % (project_version(), os.uname().machine.lower())
        self.assertEqual(project_version(), "1.1.0")
        archive = os.path.join(packages, name + ".tar.gz")
        with tarfile.open(archive) as tar:
            members = sorted(m.name for m in tar.getmembers() if not m.isdir())
            modes = {m.name: m.mode for m in tar.getmembers()}
        expected = ["README.md", "docs/about-window-120dpi.png", "docs/about-window-144dpi.png",
                    "docs/about-window-192dpi.png", "docs/about-window.png",
                    "docs/main-window-120dpi.png", "docs/main-window-144dpi.png",
                    "docs/main-window-192dpi.png", "docs/main-window.png", "docs/tray.png",
                    "icon.ico", "icons/quorvel-16.png", "icons/quorvel-256.png",
                    "icons/quorvel-32.png", "icons/quorvel-48.png", "install",
                    "install-common.sh", "quorvel", "quorvel.desktop.in", "uninstall"]
        self.assertEqual(members, ["%s/%s" % (name, f) for f in expected])
        for program in ("quorvel", "install", "uninstall"):
            self.assertTrue(modes["%s/%s" % (name, program)] & 0o111, program)

        # A fresh directory of the user's, as after a download.
        fresh = home.mkdir("downloads")
        copy = os.path.join(fresh, name + ".tar.gz")
        with open(archive, "rb") as src, open(copy, "wb") as dst:
            dst.write(src.read())
        home.give(fresh)
        hide = trees_to_hide(home, build, SOURCE)
        home.run(["tar", "xzf", copy], cwd=fresh, hide=hide)
        unpacked = os.path.join(fresh, name)
        # No compiler is needed: nothing but the basic tools on PATH.
        tools = home.mkdir("tools")
        for tool in BASIC_TOOLS:
            os.symlink(shutil.which(tool), os.path.join(tools, tool))
        out = home.run([os.path.join(unpacked, "install"), "--autostart"], hide=hide,
                       extra_env={"PATH": tools}).stdout
        self.assertNotIn("Building", out)
        dir = home.default_dir
        self.assertEqual(sorted(os.listdir(dir)), ["icon.ico", "quorvel"])
        for entry in (home.menu_entry, home.autostart_entry):
            self.assertEqual(validate_entry(entry), "", entry)
        with open(os.path.join(dir, "QuorvelSettings.ini"), "w") as f:
            f.write(settings_text("127.0.0.1:9", "127.0.0.1:9"))
        home.give(dir)

        with XSession(tray=False) as x:
            argv = exec_argv(read_entry(home.menu_entry)["Exec"])
            self.assertEqual(argv, [os.path.join(dir, "quorvel")])
            started = datetime.datetime.now()
            proc = home.popen(argv, extra_env={"DISPLAY": x.display}, cwd=home.home, hide=hide)
            self.addCleanup(stop_process, proc)
            main = x.wait_window("^%s$" % MAIN_TITLE)
            self.assertEqual(confirm_exit(x, proc, main), 0)
            with open(os.path.join(dir, "MyIPsLog.txt")) as f:
                check_log(f.read(), [(EVENT_STARTED, ""), (EVENT_STOPPED, "")], started,
                          datetime.datetime.now())

        home.run([os.path.join(unpacked, "uninstall"), "--purge"], hide=hide,
                 extra_env={"PATH": tools})
        self.assertEqual([f for f in home.all_files() if not f.startswith(("downloads",
                                                                           "packages", "tools"))], [])


if __name__ == "__main__":
    run_tests()
