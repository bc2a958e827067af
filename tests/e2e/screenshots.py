"""Takes the README screenshots: docs/main-window.png, docs/about-window.png and docs/tray.png.

Usage: screenshots.py <path-to-quorvel> [output-dir]

The main window is shown after Set Defaults, with its two sites then pointed back at a loopback
server before the watch starts, so the program never contacts the built-in public hosts; the
address it shows comes from that server.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403

ADDRESS = "203.0.113.45"
# The page as the built-in markers of Set Defaults expect it.
PAGE = '<html><body>Your address is <font color="#ff0000">%s</font></body></html>' % ADDRESS


def shoot(x, window, path):
    x.run("import", "-window", str(window), "png:" + path)
    print("%s: %d bytes" % (path, os.path.getsize(path)))


def replace_text(x, main, edit, text):
    x.click(main, edit, GROUP_ORIGIN)
    x.xdotool("key", "ctrl+a")
    x.xdotool("type", text)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs"))
    server = LookupServer()
    server.set_answer(http_answer(PAGE))
    install = Install(sys.argv[1])
    proc = None
    try:
        with XSession() as x:
            proc = start_program(x, install)
            main_window = x.wait_window("^%s$" % MAIN_TITLE)
            x.click(main_window, BUTTON_SET_DEFAULTS, GROUP_ORIGIN)
            replace_text(x, main_window, EDIT_WWW1, "127.0.0.1:%d" % server.port)
            replace_text(x, main_window, EDIT_WWW2, "127.0.0.1:%d" % server.port)
            x.click(main_window, BUTTON_START_LOGGING)
            # Thirty seconds after Set Defaults, the first lookup runs on the 32nd tick.
            server.wait_requests(1, timeout=45)
            time.sleep(3)  # let the address and some progress show
            x.xdotool("mousemove", "0", "700")  # no hover highlight in the picture
            time.sleep(0.3)
            shoot(x, main_window, os.path.join(out, "main-window.png"))

            x.click(main_window, BUTTON_ABOUT)
            about = x.wait_window("^About$")
            x.xdotool("mousemove", "0", "700")
            time.sleep(0.3)
            shoot(x, about, os.path.join(out, "about-window.png"))
            x.click(about, ABOUT_CLOSE)
            x.wait_gone(about)

            x.click(main_window, BUTTON_HIDE_TO_TRAY)
            wait_for(x.tray_icon, 10, "the tray icon")
            time.sleep(0.3)
            shoot(x, x.tray_panel(), os.path.join(out, "tray.png"))
            stop_process(proc)
    finally:
        if proc:
            stop_process(proc)
        server.close()
        install.cleanup()


if __name__ == "__main__":
    main()
