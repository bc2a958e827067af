#!/usr/bin/env python3
"""How long the window goes without answering the desktop while a lookup waits.

Usage: responsiveness_bench.py <path-to-quorvel> [runs] [other-quorvel]

The program runs under metacity on a private X server, watching a loopback server that accepts
the request and then says nothing for about nine seconds. Meanwhile the benchmark sends the
window manager's ping (_NET_WM_PING) again and again and times each answer, and every so often
lays a window over the program, takes it away and times until the program's area shows what it
showed before. It prints the worst ping answer and the worst repaint of each run and over all
runs. Give a second binary (an older build, say) to measure it the same way beside the first.
"""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from e2e_support import (CLIENT_WIDTH, CLIENT_HEIGHT, MAIN_TITLE, CLOSE, Install,  # noqa: E402
                         LookupServer, Stall, XSession, http_answer, settings_text,
                         start_program, stop_process, wait_for)
from x_probe import XProbe  # noqa: E402

STALL_S = 9.0  # under the client's ten-second bound, so the lookup itself succeeds
PING_TIMEOUT_S = 30.0


def one_run(exe):
    primary, secondary = LookupServer(), LookupServer()
    primary.set_answer(http_answer("addr=203.0.113.45;"))
    secondary.set_answer(CLOSE)
    install = Install(exe)
    install.write("QuorvelSettings.ini",
                  settings_text("127.0.0.1:%d" % primary.port, "127.0.0.1:%d" % secondary.port,
                                refresh=1, autolog=-1))
    proc = None
    try:
        with XSession(wm="metacity", tray=False) as x, XProbe(x.display) as probe:
            proc = start_program(x, install)
            main = x.wait_window("^%s$" % MAIN_TITLE)
            primary.wait_requests(1)
            area = x.absolute_rect(main)
            time.sleep(0.5)  # past the first lookup's tick
            reference = probe.pixels(*area)
            stall = Stall(http_answer("addr=203.0.113.45;"))
            primary.set_answer(stall)
            wait_for(stall.arrived.is_set, 10, "the stalled lookup")
            start = time.monotonic()
            worst_ping = worst_repaint = 0.0
            pings = repaints = 0
            while time.monotonic() - start < STALL_S:
                answer = probe.ping(main, PING_TIMEOUT_S)
                worst_ping = max(worst_ping, PING_TIMEOUT_S if answer is None else answer)
                pings += 1
                if pings % 10 == 0:
                    probe.uncover(probe.cover(*area))
                    shown = time.monotonic()
                    while probe.pixels(*area) != reference:
                        if time.monotonic() - shown > PING_TIMEOUT_S:
                            break
                    worst_repaint = max(worst_repaint, time.monotonic() - shown)
                    repaints += 1
            stall.release()
            return worst_ping, worst_repaint, pings, repaints
    finally:
        if proc:
            stop_process(proc)
        primary.close()
        secondary.close()
        install.cleanup()


def measure(exe, runs):
    print("%s: %d runs of a %.0f s stall" % (exe, runs, STALL_S))
    worst = [0.0, 0.0]
    for i in range(runs):
        ping, repaint, pings, repaints = one_run(exe)
        worst = [max(worst[0], ping), max(worst[1], repaint)]
        print("  run %d: worst ping answer %7.1f ms over %d pings, worst repaint %7.1f ms over %d"
              % (i + 1, ping * 1000, pings, repaint * 1000, repaints))
    print("  worst of all runs: ping %.1f ms, repaint %.1f ms" % (worst[0] * 1000,
                                                                 worst[1] * 1000))


def main():
    if len(sys.argv) not in (2, 3, 4):
        sys.exit(__doc__)
    runs = int(sys.argv[2]) if len(sys.argv) >= 3 else 3
    for exe in sys.argv[1:2] + sys.argv[3:4]:
        measure(os.path.abspath(exe), runs)


if __name__ == "__main__":
    main()
