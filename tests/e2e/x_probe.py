"""A second X client that looks at the program as a window manager and the screen do: it sends
the window manager's ping and times the answer, lays a window over the program and takes it away,
and reads back what the program's window shows. Xlib through ctypes, so nothing more to install.
"""

import ctypes
import ctypes.util
import select
import time

_xlib = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
_xlib.XOpenDisplay.restype = ctypes.c_void_p
_xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
_xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
_xlib.XInternAtom.restype = ctypes.c_ulong
_xlib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
_xlib.XDefaultRootWindow.restype = ctypes.c_ulong
_xlib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
_xlib.XSelectInput.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_long]
_xlib.XFlush.argtypes = [ctypes.c_void_p]
_xlib.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
_xlib.XPending.argtypes = [ctypes.c_void_p]
_xlib.XConnectionNumber.argtypes = [ctypes.c_void_p]
_xlib.XCreateSimpleWindow.restype = ctypes.c_ulong
_xlib.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong,
                                      ctypes.c_ulong]
_xlib.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xlib.XUnmapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xlib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_xlib.XGetImage.restype = ctypes.c_void_p
_xlib.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                            ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
_xlib.XFree.argtypes = [ctypes.c_void_p]
_xlib.XGetSelectionOwner.restype = ctypes.c_ulong
_xlib.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]

CLIENT_MESSAGE = 33
SUBSTRUCTURE_NOTIFY_MASK = 1 << 19
Z_PIXMAP = 2
ALL_PLANES = 0xFFFFFFFF


class _XSetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong),
                ("bit_gravity", ctypes.c_int), ("win_gravity", ctypes.c_int),
                ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int),
                ("event_mask", ctypes.c_long), ("do_not_propagate_mask", ctypes.c_long),
                ("override_redirect", ctypes.c_int), ("colormap", ctypes.c_ulong),
                ("cursor", ctypes.c_ulong)]


_xlib.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                          ctypes.POINTER(_XSetWindowAttributes)]
CW_OVERRIDE_REDIRECT = 1 << 9


class _XClientMessage(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("l", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("type", ctypes.c_int), ("xclient", _XClientMessage),
                ("pad", ctypes.c_long * 24)]


_xlib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                             ctypes.POINTER(_XEvent)]
_xlib.XNextEvent.argtypes = [ctypes.c_void_p, ctypes.POINTER(_XEvent)]


class _XImage(ctypes.Structure):
    _fields_ = [("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int),
                ("format", ctypes.c_int), ("data", ctypes.POINTER(ctypes.c_char)),
                ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
                ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
                ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
                ("bits_per_pixel", ctypes.c_int)]


class XProbe:
    def __init__(self, display):
        self.dpy = _xlib.XOpenDisplay(display.encode())
        if not self.dpy:
            raise RuntimeError("cannot open display %s" % display)
        self.root = _xlib.XDefaultRootWindow(self.dpy)
        self.wm_protocols = _xlib.XInternAtom(self.dpy, b"WM_PROTOCOLS", 0)
        self.net_wm_ping = _xlib.XInternAtom(self.dpy, b"_NET_WM_PING", 0)
        # A client answers the ping by sending it to the root window, where anyone may listen.
        _xlib.XSelectInput(self.dpy, self.root, SUBSTRUCTURE_NOTIFY_MASK)
        self.stamp = 1000
        self.covers = []

    def close(self):
        for cover in self.covers:
            _xlib.XDestroyWindow(self.dpy, cover)
        _xlib.XCloseDisplay(self.dpy)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _send_protocol(self, window, protocol, *data):
        """Sends a WM_PROTOCOLS client message to `window`, as a window manager does."""
        event = _XEvent()
        event.xclient.type = CLIENT_MESSAGE
        event.xclient.window = window
        event.xclient.message_type = self.wm_protocols
        event.xclient.format = 32
        event.xclient.l[0] = protocol
        for i, value in enumerate(data):
            event.xclient.l[i + 1] = value
        if not _xlib.XSendEvent(self.dpy, window, 0, 0, ctypes.byref(event)):
            raise RuntimeError("XSendEvent failed")
        _xlib.XFlush(self.dpy)

    def selection_owner(self, selection):
        """The window that owns the named selection, or 0."""
        return _xlib.XGetSelectionOwner(self.dpy, _xlib.XInternAtom(self.dpy, selection.encode(), 0))

    def close_request(self, window):
        """WM_DELETE_WINDOW, as a window manager sends for the title-bar close button."""
        self._send_protocol(window, _xlib.XInternAtom(self.dpy, b"WM_DELETE_WINDOW", 0), 0)

    def ping(self, window, timeout):
        """Sends _NET_WM_PING to `window` as a window manager does; returns the seconds until the
        answer came back, or None when none came within `timeout`."""
        self.stamp += 1
        start = time.monotonic()
        self._send_protocol(window, self.net_wm_ping, self.stamp, window)
        fd = _xlib.XConnectionNumber(self.dpy)
        while True:
            while _xlib.XPending(self.dpy):
                got = _XEvent()
                _xlib.XNextEvent(self.dpy, ctypes.byref(got))
                c = got.xclient
                if (got.type == CLIENT_MESSAGE and c.message_type == self.wm_protocols and
                        c.l[0] == self.net_wm_ping and c.l[1] == self.stamp):
                    return time.monotonic() - start
            left = start + timeout - time.monotonic()
            if left <= 0:
                return None
            select.select([fd], [], [], left)

    def cover(self, x, y, width, height):
        """Maps a plain window over the given screen rectangle, above everything, and returns
        it; the window manager does not move it."""
        window = _xlib.XCreateSimpleWindow(self.dpy, self.root, x, y, width, height, 0, 0,
                                           0x336699)
        attributes = _XSetWindowAttributes()
        attributes.override_redirect = 1
        _xlib.XChangeWindowAttributes(self.dpy, window, CW_OVERRIDE_REDIRECT,
                                      ctypes.byref(attributes))
        _xlib.XMapRaised(self.dpy, window)
        _xlib.XSync(self.dpy, 0)
        self.covers.append(window)
        # The server paints the new window's background a moment after the map.
        colour = self.pixels(x, y, 1, 1)[:3]
        end = time.monotonic() + 5
        while colour != b"\x99\x66\x33" and time.monotonic() < end:
            time.sleep(0.01)
            colour = self.pixels(x, y, 1, 1)[:3]
        return window

    def uncover(self, window):
        _xlib.XUnmapWindow(self.dpy, window)
        _xlib.XSync(self.dpy, 0)

    def pixels(self, x, y, width, height):
        """The bytes that the screen shows in the given rectangle, as the user sees it."""
        image = _xlib.XGetImage(self.dpy, self.root, x, y, width, height, ALL_PLANES, Z_PIXMAP)
        if not image:
            raise RuntimeError("XGetImage failed for %dx%d+%d+%d" % (width, height, x, y))
        img = ctypes.cast(image, ctypes.POINTER(_XImage)).contents
        try:
            return ctypes.string_at(img.data, img.bytes_per_line * img.height)
        finally:
            # XDestroyImage is a macro; the image and its data are two plain allocations.
            _xlib.XFree(ctypes.cast(img.data, ctypes.c_void_p))
            _xlib.XFree(image)
