"""The main window on real desktops: what the window manager is told and does with it (no
maximise, no full screen, no resizing), where the window comes back after the tray and after
minimising, and a Hide To Tray that never loses the window when no tray is running."""

import ctypes
import ctypes.util
import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403

WINDOW_MANAGERS = ("metacity", "openbox")

# _MOTIF_WM_HINTS fields and bits.
MWM_HINTS_FUNCTIONS, MWM_HINTS_DECORATIONS = 1, 2
MWM_FUNC_ALL, MWM_FUNC_RESIZE, MWM_FUNC_MOVE = 1, 2, 4
MWM_FUNC_MINIMIZE, MWM_FUNC_MAXIMIZE, MWM_FUNC_CLOSE = 8, 16, 32
MWM_DECOR_ALL, MWM_DECOR_RESIZEH, MWM_DECOR_MINIMIZE, MWM_DECOR_MAXIMIZE = 1, 4, 32, 64

# How far the frame's rounding may move a window that is put back where it was.
POSITION_SLACK = 2


def motif_hints(x, window):
    out = x.property(window, "_MOTIF_WM_HINTS")
    m = re.search(r"=\s*(.*)$", out.strip())
    if not m:
        raise Failure("no _MOTIF_WM_HINTS on %#x: %r" % (window, out))
    return [int(v.strip(), 0) for v in m.group(1).split(",")]


def allowed_actions(x, window):
    return set(re.findall(r"_NET_WM_ACTION_\w+", x.property(window, "_NET_WM_ALLOWED_ACTIONS")))


def net_wm_state(x, window):
    return set(re.findall(r"_NET_WM_STATE_\w+", x.property(window, "_NET_WM_STATE")))


def client_rect(x, window):
    return x.absolute_rect(window)


def near(a, b, slack=POSITION_SLACK):
    return all(abs(p - q) <= slack for p, q in zip(a, b))


class SilentTray:
    """Owns the system-tray selection like a tray but never takes an icon in: a tray that is
    starting, stuck or broken."""

    def __init__(self, display):
        self.xlib = xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        xlib.XOpenDisplay.restype = ctypes.c_void_p
        xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        xlib.XDefaultRootWindow.restype = ctypes.c_ulong
        xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
        xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        xlib.XInternAtom.restype = ctypes.c_ulong
        xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        xlib.XSetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                            ctypes.c_ulong]
        xlib.XFlush.argtypes = [ctypes.c_void_p]
        xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.dpy = xlib.XOpenDisplay(display.encode())
        window = xlib.XCreateSimpleWindow(self.dpy, xlib.XDefaultRootWindow(self.dpy), 0, 0, 1, 1,
                                          0, 0, 0)
        xlib.XSetSelectionOwner(self.dpy, xlib.XInternAtom(self.dpy, b"_NET_SYSTEM_TRAY_S0", 0),
                                window, 0)
        xlib.XFlush(self.dpy)

    def close(self):
        self.xlib.XCloseDisplay(self.dpy)


class Desktop(E2ETest):
    def start_main(self, x, install=None):
        install = install or self.new_install()
        proc = self.start(x, install)
        main = x.wait_window("^%s$" % MAIN_TITLE)
        # The window manager has taken the window once it sets the allowed actions.
        wait_for(lambda: allowed_actions(x, main), 10, "the window manager to manage the window")
        return proc, main

    def sync_with_wm(self, x, window):
        """Waits until the window manager has handled every request sent before: it handles
        them in order, and a desktop change of a marker property is seen at once."""
        x.run("wmctrl", "-i", "-r", str(window), "-b", "toggle,above")
        wait_for(lambda: "_NET_WM_STATE_ABOVE" in net_wm_state(x, window), 10, "above on")
        x.run("wmctrl", "-i", "-r", str(window), "-b", "toggle,above")
        wait_for(lambda: "_NET_WM_STATE_ABOVE" not in net_wm_state(x, window), 10, "above off")

    def test_window_manager_offers_no_maximise_full_screen_or_resize(self):
        for wm in WINDOW_MANAGERS:
            with self.subTest(wm=wm), XSession(tray=False, wm=wm) as x:
                proc, main = self.start_main(x)
                flags, functions, decorations = motif_hints(x, main)[:3]
                self.assertTrue(flags & MWM_HINTS_FUNCTIONS and flags & MWM_HINTS_DECORATIONS)
                self.assertEqual(functions & (MWM_FUNC_ALL | MWM_FUNC_RESIZE | MWM_FUNC_MAXIMIZE),
                                 0)
                self.assertEqual(functions & (MWM_FUNC_MOVE | MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE),
                                 MWM_FUNC_MOVE | MWM_FUNC_MINIMIZE | MWM_FUNC_CLOSE)
                self.assertEqual(decorations & (MWM_DECOR_ALL | MWM_DECOR_RESIZEH |
                                                MWM_DECOR_MAXIMIZE), 0)
                self.assertTrue(decorations & MWM_DECOR_MINIMIZE)
                hints = x.property(main, "WM_NORMAL_HINTS")
                self.assertIn("minimum size: %d by %d" % (CLIENT_WIDTH, CLIENT_HEIGHT), hints)
                self.assertIn("maximum size: %d by %d" % (CLIENT_WIDTH, CLIENT_HEIGHT), hints)

                actions = allowed_actions(x, main)
                banned = {"MAXIMIZE_HORZ", "MAXIMIZE_VERT", "RESIZE", "FULLSCREEN"}
                if wm == "openbox":
                    # Openbox offers full screen to every normal window whatever its hints; the
                    # window refuses the state instead (below).
                    banned.remove("FULLSCREEN")
                for action in banned:
                    self.assertNotIn("_NET_WM_ACTION_" + action, actions)
                for wanted in ("MOVE", "MINIMIZE", "CLOSE"):
                    self.assertIn("_NET_WM_ACTION_" + wanted, actions)

                # Asked anyway, the window keeps the design's client size.
                for request in ("add,maximized_vert,maximized_horz", "add,fullscreen"):
                    x.run("wmctrl", "-i", "-r", str(main), "-b", request)
                    self.sync_with_wm(x, main)
                    wait_for(lambda: not net_wm_state(x, main) & {
                        "_NET_WM_STATE_FULLSCREEN", "_NET_WM_STATE_MAXIMIZED_VERT",
                        "_NET_WM_STATE_MAXIMIZED_HORZ"}, 10, "the state to be handed back")
                    self.assertEqual(client_rect(x, main)[2:], (CLIENT_WIDTH, CLIENT_HEIGHT),
                                     request)

                # The About window keeps its own tool-window border: close only.
                x.click(main, BUTTON_ABOUT)
                about = x.wait_window("^About$")
                wait_for(lambda: allowed_actions(x, about), 10, "About to be managed")
                functions = motif_hints(x, about)[1]
                self.assertEqual(functions, MWM_FUNC_MOVE | MWM_FUNC_CLOSE)
                self.assertIn("_NET_WM_WINDOW_TYPE_UTILITY",
                              x.property(about, "_NET_WM_WINDOW_TYPE"))
                about_actions = allowed_actions(x, about)
                for banned in ("MAXIMIZE_HORZ", "MAXIMIZE_VERT", "FULLSCREEN", "RESIZE"):
                    self.assertNotIn("_NET_WM_ACTION_" + banned, about_actions)
                x.click(about, ABOUT_CLOSE)
                x.wait_gone(about)
                self.assertEqual(confirm_exit(x, proc, main), 0)

    def test_window_comes_back_where_the_user_left_it(self):
        for wm in WINDOW_MANAGERS:
            with self.subTest(wm=wm), XSession(tray=True, wm=wm) as x:
                proc, main = self.start_main(x)
                left, top, width, height = client_rect(x, main)
                # Centred when first shown, give or take the frame the manager adds.
                self.assertLessEqual(abs(left + width // 2 - 1024 // 2), 30, (left, top))
                self.assertLessEqual(abs(top + height // 2 - 768 // 2), 40, (left, top))

                x.run("wmctrl", "-i", "-r", str(main), "-e", "0,100,100,-1,-1")
                wait_for(lambda: client_rect(x, main)[:2] != (left, top), 10, "the move")
                moved = client_rect(x, main)
                self.assertLessEqual(abs(moved[0] - 100), 20)
                self.assertLessEqual(abs(moved[1] - 100), 40)

                # Hide To Tray with a tray: hidden, withdrawn, not listed; the icon docked.
                x.click(main, BUTTON_HIDE_TO_TRAY)
                x.wait_gone(main)
                icon = wait_for(x.tray_icon, 10, "the tray icon")
                wait_for(lambda: main not in x.client_list(), 10, "the window to be unlisted")
                self.assertNotEqual(x.wm_state(main), "Iconic")
                x.click(icon, (0, 0, 1, 1))
                wait_for(lambda: x.is_viewable(main), 10, "the window back from the tray")
                wait_for(lambda: not x.tray_icon(), 10, "the tray icon to go")
                wait_for(lambda: near(client_rect(x, main), moved), 10,
                         "the window at %s after the tray, not %s" % (moved, client_rect(x, main)))

                x.xdotool("windowminimize", str(main))
                wait_for(lambda: x.wm_state(main) == "Iconic", 10, "the window minimised")
                x.run("wmctrl", "-i", "-a", str(main))
                wait_for(lambda: x.wm_state(main) == "Normal" and x.is_viewable(main), 10,
                         "the window restored")
                # Some managers animate the restore: the place counts once it settles.
                wait_for(lambda: near(client_rect(x, main), moved), 10,
                         "the window at %s after restore, not %s" % (moved, client_rect(x, main)))
                self.assertEqual(confirm_exit(x, proc, main), 0)

    def test_without_a_tray_hide_to_tray_minimises(self):
        for wm in WINDOW_MANAGERS:
            with self.subTest(wm=wm), XSession(tray=False, wm=wm) as x:
                install = self.new_install()
                proc, main = self.start_main(x, install)
                before = client_rect(x, main)
                x.click(main, BUTTON_HIDE_TO_TRAY)
                wait_for(lambda: x.wm_state(main) == "Iconic", 10, "the window minimised")
                self.assertIn(main, x.client_list(), "the minimised window is not listed")
                self.assertIn("_NET_WM_STATE_HIDDEN", net_wm_state(x, main))
                self.assertIsNone(proc.poll())
                # Back on activation, as from a taskbar, where it was.
                x.run("wmctrl", "-i", "-a", str(main))
                wait_for(lambda: x.wm_state(main) == "Normal" and x.is_viewable(main), 10,
                         "the window back on activation")
                wait_for(lambda: near(client_rect(x, main), before), 10,
                         "the window at %s after restore, not %s" % (before, client_rect(x, main)))
                # A tray that comes later changes nothing for a window already shown.
                x.start_tray()
                x.click(main, BUTTON_HIDE_TO_TRAY)
                x.wait_gone(main)
                wait_for(x.tray_icon, 10, "the tray icon")
                self.assertEqual(confirm_exit_after_tray(x, main, proc), 0)

    def test_window_comes_back_when_the_tray_goes_away(self):
        with XSession(tray=True, wm="openbox") as x:
            proc, main = self.start_main(x)
            x.click(main, BUTTON_HIDE_TO_TRAY)
            x.wait_gone(main)
            wait_for(x.tray_icon, 10, "the tray icon")
            x.stop_tray()
            wait_for(lambda: x.is_viewable(main), 10, "the window back after the tray went away")
            self.assertIn(main, x.client_list())
            self.assertEqual(x.wm_state(main), "Normal")
            self.assertEqual(confirm_exit(x, proc, main), 0)

    def test_window_comes_back_when_no_tray_takes_the_icon(self):
        with XSession(tray=False, wm="metacity") as x:
            # Closed before the X server goes, or Xlib would end this process.
            tray = SilentTray(x.display)
            try:
                proc, main = self.start_main(x)
                before = client_rect(x, main)
                x.click(main, BUTTON_HIDE_TO_TRAY)
                x.wait_gone(main)
                wait_for(lambda: x.is_viewable(main), 15,
                         "the window back when no tray took the icon")
                self.assertEqual(x.wm_state(main), "Normal")
                wait_for(lambda: near(client_rect(x, main), before), 10, "the window where it was")
                self.assertEqual(confirm_exit(x, proc, main), 0)
            finally:
                tray.close()


def confirm_exit_after_tray(x, main, proc):
    icon = wait_for(x.tray_icon, 10, "the tray icon")
    x.click(icon, (0, 0, 1, 1))
    wait_for(lambda: x.is_viewable(main), 10, "the window back from the tray")
    return confirm_exit(x, proc, main)


if __name__ == "__main__":
    run_tests()
