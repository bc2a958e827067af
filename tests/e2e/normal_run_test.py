"""A whole run as a user has it: the watch against loopback servers through an address change, a
fallback to the secondary site, a lost and a regained connection, the tray, the About window and
a confirmed exit."""

import datetime
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403


def log_events(install):
    if not install.exists("MyIPsLog.txt"):
        return []
    text = install.read("MyIPsLog.txt")
    return [parse_log_line(line)[:2] for line in text.split("\n")[:-1]]


def wait_log(install, count, timeout=20):
    """Waits for the log to hold `count` lines and returns their (event, address) pairs."""
    return wait_for(lambda: len(log_events(install)) >= count and log_events(install), timeout,
                    "%d log lines" % count)


def expected_request(target, port):
    return ("GET %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nAccept: text/html, */*\r\n"
            "Accept-Encoding: identity\r\nUser-Agent: %s\r\n\r\n" %
            (target, port, USER_AGENT)).encode()


class NormalRun(E2ETest):
    def test_watch_tray_about_and_confirmed_exit(self):
        primary, secondary = LookupServer(), LookupServer()
        self.addCleanup(primary.close)
        self.addCleanup(secondary.close)
        install = self.new_install()
        with XSession() as x:
            settings = settings_text("127.0.0.1:%d" % primary.port,
                                     "127.0.0.1:%d/alt" % secondary.port)
            install.write("QuorvelSettings.ini", settings)
            first, second = "203.0.113.45", "198.51.100.7"
            primary.set_answer(http_answer("<p>Your address: addr=%s; thanks</p>" % first))
            secondary.set_answer(CLOSE)
            started = datetime.datetime.now()

            proc = self.start(x, install)
            main = x.wait_window("^%s$" % MAIN_TITLE)
            left, top, width, height = x.geometry(main)
            self.assertEqual((width, height), (CLIENT_WIDTH, CLIENT_HEIGHT))
            self.assertEqual((left, top), ((1024 - width) // 2, (768 - height) // 2),
                             "the main window is not centred")
            self.assertEqual(log_events(install), [(EVENT_STARTED, "")])
            self.assertIsNone(x.tray_icon(), "tray icon shown before Hide To Tray")

            x.click(main, BUTTON_START_LOGGING)
            self.assertEqual(wait_log(install, 3)[1:], [(EVENT_STARTED, ""),
                                                        (EVENT_CONNECTED, first)])

            primary.set_answer(http_answer("addr=%s;" % second))
            self.assertEqual(wait_log(install, 4)[-1], (EVENT_CONNECTED, second))

            # The primary drops the connection; the secondary gives the same address: the
            # lookups succeed through the fallback and log nothing.
            primary.set_answer(CLOSE)
            secondary.set_answer(http_answer("<b>ip:%s</b>" % second))
            secondary.wait_requests(2)
            self.assertEqual(len(log_events(install)), 4)

            # Both fail: one disconnection line, however many failed lookups follow.
            primary.set_answer(http_answer("oops", "500 Internal Server Error"))
            secondary.set_answer(CLOSE)
            self.assertEqual(wait_log(install, 5)[-1], (EVENT_DISCONNECTED, ""))
            primary.wait_requests(2)
            self.assertEqual(len(log_events(install)), 5)

            # Back again with the address from before the loss: a new connection line.
            primary.set_answer(http_answer("addr=%s;" % second))
            self.assertEqual(wait_log(install, 6)[-1], (EVENT_CONNECTED, second))

            x.click(main, BUTTON_HIDE_TO_TRAY)
            icon = wait_for(x.tray_icon, 10, "the tray icon")
            x.wait_gone(main)
            primary.wait_requests(1)  # the watch goes on while the window is in the tray
            ix, iy, iw, ih = x.absolute_rect(icon)
            x.click_at(ix + iw // 2, iy + ih // 2)
            wait_for(lambda: x.is_viewable(main), 10, "the main window to come back")
            wait_for(lambda: x.tray_icon() is None, 10, "the tray icon to go")

            x.click(main, BUTTON_ABOUT)
            about = x.wait_window("^About$")
            x.click(about, ABOUT_CLOSE)
            x.wait_gone(about)
            self.assertTrue(x.is_viewable(main))
            self.assertIsNone(proc.poll(), "closing About ended the program")

            code = confirm_exit(x, proc, main)
            finished = datetime.datetime.now()
            self.assertEqual(code, 0, program_output(install))

        check_log(install.read("MyIPsLog.txt"),
                  [(EVENT_STARTED, ""), (EVENT_STARTED, ""), (EVENT_CONNECTED, first),
                   (EVENT_CONNECTED, second), (EVENT_DISCONNECTED, ""),
                   (EVENT_CONNECTED, second), (EVENT_STOPPED, "")], started, finished)
        self.assertEqual(install.read("QuorvelSettings.ini"), settings)
        self.assertEqual(install.files(),
                         ["MyIPsLog.txt", "QuorvelSettings.ini", "icon.ico", "quorvel"])
        self.assertEqual(os.listdir(install.cwd), [], "files written to the working directory")

        primary_requests, secondary_requests = primary.snapshot(), secondary.snapshot()
        for request, _ in primary_requests:
            self.assertEqual(request, expected_request("/", primary.port))
        for request, _ in secondary_requests:
            self.assertEqual(request, expected_request("/alt", secondary.port))
        # The secondary is asked exactly once for each lookup the primary failed.
        failed = [a for _, a in primary_requests if a is CLOSE or a.startswith(b"HTTP/1.1 5")]
        self.assertEqual(len(secondary_requests), len(failed))
        self.assertGreaterEqual(len(failed), 4)


if __name__ == "__main__":
    run_tests()
