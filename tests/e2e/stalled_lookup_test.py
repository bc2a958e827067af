"""A lookup whose server accepts the request and then says nothing, under a real window manager:
the window stays drawn and answers the window manager while it waits, and what the user does
meanwhile takes effect after the lookup, in order."""

import datetime
import os
import socket
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403
from x_probe import XProbe  # noqa: E402


def log_events(install):
    if not install.exists("MyIPsLog.txt"):
        return []
    return [parse_log_line(line)[:2] for line in install.read("MyIPsLog.txt").split("\n")[:-1]]


class SilentNameServer:
    """A name server on a loopback address that notes each query and never answers."""

    ADDRESS = "127.53.0.1"

    def __init__(self):
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((self.ADDRESS, 53))
        self.asked = threading.Event()
        threading.Thread(target=self._listen, daemon=True).start()

    def _listen(self):
        while True:
            try:
                self.sock.recv(512)
            except OSError:
                return
            self.asked.set()

    def close(self):
        self.sock.close()


def start_with_resolver(test, session, install, resolv_conf):
    """Starts the program in a private mount namespace whose /etc/resolv.conf is `resolv_conf`."""
    out = open(os.path.join(install.root, "output.txt"), "wb")
    proc = subprocess.Popen(
        ["unshare", "--mount", "--propagation", "private", "sh", "-c",
         'mount --bind "$0" /etc/resolv.conf && exec "$1"', resolv_conf, install.exe],
        cwd=install.cwd, env=session.env, stdout=out, stderr=subprocess.STDOUT)
    out.close()
    test.addCleanup(stop_process, proc)
    return proc


class StalledLookup(E2ETest):
    def test_window_lives_and_input_waits_for_the_lookup(self):
        primary, secondary = LookupServer(), LookupServer()
        self.addCleanup(primary.close)
        self.addCleanup(secondary.close)
        first, second, third = "203.0.113.45", "198.51.100.7", "192.0.2.8"
        primary.set_answer(http_answer("addr=%s;" % first))
        secondary.set_answer(CLOSE)
        install = self.new_install()
        settings = settings_text("127.0.0.1:%d" % primary.port, "127.0.0.1:%d" % secondary.port,
                                 refresh=1, autolog=-1)
        install.write("QuorvelSettings.ini", settings)
        started = datetime.datetime.now()
        with XSession(wm="metacity") as x, XProbe(x.display) as probe:
            proc = self.start(x, install)
            main = x.wait_window("^%s$" % MAIN_TITLE)
            wait_for(lambda: (EVENT_CONNECTED, first) in log_events(install), 20,
                     "the first address in the log")
            # From here on every tick shows the same window: a full bar and the first address.
            area = x.absolute_rect(main)
            shot = lambda: probe.pixels(*area)
            before = wait_for(lambda: shot() == shot() and shot(), 5,
                              "a steady picture of the window")

            stall = Stall(http_answer("addr=%s;" % second))
            primary.set_answer(stall)
            self.addCleanup(stall.release)
            wait_for(stall.arrived.is_set, 10, "the lookup to reach the stalled server")

            # Covered and uncovered while the lookup waits: drawn again as it was.
            cover = probe.cover(*area)
            self.assertTrue(shot() != before, "the cover did not cover")
            probe.uncover(cover)
            wait_for(lambda: shot() == before, 3, "the uncovered window to be drawn as before")
            self.assertIsNotNone(probe.ping(main, 1.0),
                                 "the window manager's ping went unanswered during the lookup")

            # What the user does now waits for the lookup. The answered ping shows the program
            # has read the click and the close request, which went out before it.
            x.click(main, BUTTON_ABOUT)
            x.send_close_request(main)
            self.assertIsNotNone(probe.ping(main, 1.0))
            self.assertEqual(x.find_windows("^About$"), [], "About opened during the lookup")
            self.assertEqual(x.find_windows("^Exit$"), [], "the exit question came during the lookup")
            self.assertNotIn((EVENT_CONNECTED, second), log_events(install))

            stall.release()
            about = x.wait_window("^About$")
            self.assertIn((EVENT_CONNECTED, second), log_events(install),
                          "About opened before the lookup had finished")
            # As after any blocked wait, the modal About window takes the close request that
            # came after the click: no exit question.
            self.assertIsNotNone(probe.ping(about, 1.0))
            self.assertEqual(x.find_windows("^Exit$"), [])
            x.click(about, ABOUT_CLOSE)
            x.wait_gone(about)

            # Hide To Tray and then a close request: both act after the lookup, in that order
            # (the other way round, the exit question would have taken the click).
            stall = Stall(http_answer("addr=%s;" % third))
            primary.set_answer(stall)
            self.addCleanup(stall.release)
            wait_for(stall.arrived.is_set, 10, "the second stalled lookup")
            x.click(main, BUTTON_HIDE_TO_TRAY)
            x.send_close_request(main)
            self.assertIsNotNone(probe.ping(main, 1.0))
            self.assertTrue(x.is_viewable(main), "Hide To Tray acted during the lookup")
            self.assertEqual(x.find_windows("^Exit$"), [])
            stall.release()
            box = x.wait_window("^Exit$")
            self.assertFalse(x.is_viewable(main), "the window was not hidden before the question")
            self.assertEqual(log_events(install)[-1], (EVENT_CONNECTED, third))
            x.answer_with_return(box)
            self.assertEqual(proc.wait(15), 0, program_output(install))
            finished = datetime.datetime.now()

        check_log(install.read("MyIPsLog.txt"),
                  [(EVENT_STARTED, ""), (EVENT_CONNECTED, first), (EVENT_CONNECTED, second),
                   (EVENT_CONNECTED, third), (EVENT_STOPPED, "")], started, finished)
        self.assertEqual(install.read("QuorvelSettings.ini"), settings)

    def test_window_lives_while_the_name_server_says_nothing(self):
        if os.geteuid() != 0:
            self.skipTest("a private mount namespace needs root")
        try:
            dns = SilentNameServer()
        except OSError as e:
            self.skipTest("cannot listen on %s:53: %s" % (SilentNameServer.ADDRESS, e))
        self.addCleanup(dns.close)
        secondary = LookupServer()
        self.addCleanup(secondary.close)
        address = "203.0.113.45"
        secondary.set_answer(http_answer("ip:%s<" % address))
        install = self.new_install()
        install.write("QuorvelSettings.ini",
                      settings_text("quorvel-probe.test/ip", "127.0.0.1:%d" % secondary.port,
                                    refresh=1, autolog=-1))
        install.write("resolv.conf", "nameserver %s\n" % SilentNameServer.ADDRESS)
        with XSession(wm="metacity") as x, XProbe(x.display) as probe:
            proc = start_with_resolver(self, x, install, install.path("resolv.conf"))
            main = x.wait_window("^%s$" % MAIN_TITLE)
            wait_for(dns.asked.is_set, 20, "the first name query")
            asked = time.monotonic()
            area = x.absolute_rect(main)
            before = probe.pixels(*area)
            probe.uncover(probe.cover(*area))
            wait_for(lambda: probe.pixels(*area) == before, 3,
                     "the uncovered window to be drawn as before")
            self.assertIsNotNone(probe.ping(main, 1.0),
                                 "the window manager's ping went unanswered while resolving")
            self.assertEqual(secondary.count(), 0, "the name was not still being resolved")
            # The primary fails at the ten-second bound and the secondary gives the address.
            wait_for(lambda: (EVENT_CONNECTED, address) in log_events(install), 20,
                     "the secondary's address in the log")
            self.assertLess(time.monotonic() - asked, 12, "resolution outlived its bound")
            self.assertIsNone(proc.poll(), program_output(install))


if __name__ == "__main__":
    run_tests()
