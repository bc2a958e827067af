"""Takes the README screenshots: docs/main-window.png, docs/about-window.png and docs/tray.png at
96 dpi, and the two windows again at 120, 144 and 192 dpi (docs/main-window-144dpi.png and so
on), the resolution handed out by an XSETTINGS daemon as a desktop does.

Usage: screenshots.py <path-to-quorvel> [output-dir]

The main window is shown after Set Defaults, with its two sites then pointed back at a loopback
server before the watch starts, so the program never contacts the built-in public hosts; the
address it shows comes from that server.
"""

import math
import os
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from e2e_support import *  # noqa: E402,F403

ADDRESS = "203.0.113.45"
# The page as the built-in markers of Set Defaults expect it.
PAGE = '<html><body>Your address is <font color="#ff0000">%s</font></body></html>' % ADDRESS
RESOLUTIONS = (96, 120, 144, 192)


def xwd_to_png(xwd_path, png_path):
    """Converts a 24-bit TrueColor window dump (xwd's format) to an RGB PNG."""
    with open(xwd_path, "rb") as f:
        data = f.read()
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    ncolors = fields[19]
    if bits_per_pixel != 32:
        raise Failure("unexpected window dump: %d bits per pixel" % bits_per_pixel)
    pixels = data[header_size + 12 * ncolors:]
    # Pixels are 0x00RRGGBB words in the dump's byte order.
    order = (2, 1, 0) if byte_order == 0 else (1, 2, 3)
    rows = bytearray()
    for y in range(height):
        row = pixels[y * bytes_per_line:y * bytes_per_line + 4 * width]
        rgb = bytearray(3 * width)
        for i, k in enumerate(order):
            rgb[i::3] = row[k::4]
        rows += b"\0" + rgb

    def chunk(kind, body):
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xffffffff))

    with open(png_path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" +
                chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def shoot(x, window, path):
    dump = path + ".xwd"
    x.run("xwd", "-silent", "-id", str(window), "-out", dump)
    try:
        xwd_to_png(dump, path)
    finally:
        os.remove(dump)
    print("%s: %d bytes" % (path, os.path.getsize(path)))


def scaled(rect, scale):
    left, top, width, height = rect
    return (round(left * scale), round(top * scale), math.ceil(width * scale - 1e-6),
            math.ceil(height * scale - 1e-6))


def take(exe, out, dpi, server):
    scale = dpi / 96
    suffix = "" if dpi == 96 else "-%ddpi" % dpi
    group = tuple(round(v * scale) for v in GROUP_ORIGIN)
    install = Install(exe)
    proc = None
    try:
        with XSession(xsettings="Xft/DPI %d\n" % (dpi * 1024), screen="1920x1440x24") as x:
            proc = start_program(x, install)
            main_window = x.wait_window("^%s$" % MAIN_TITLE)

            def replace_text(edit, text):
                x.click(main_window, scaled(edit, scale), group)
                x.xdotool("key", "ctrl+a")
                x.xdotool("type", text)

            x.click(main_window, scaled(BUTTON_SET_DEFAULTS, scale), group)
            replace_text(EDIT_WWW1, "127.0.0.1:%d" % server.port)
            replace_text(EDIT_WWW2, "127.0.0.1:%d" % server.port)
            x.click(main_window, scaled(BUTTON_START_LOGGING, scale))
            # Thirty seconds after Set Defaults, the first lookup runs on the 32nd tick.
            server.wait_requests(1, timeout=45)
            time.sleep(3)  # let the address and some progress show
            x.xdotool("mousemove", "0", "1400")  # no hover highlight in the picture
            time.sleep(0.3)
            shoot(x, main_window, os.path.join(out, "main-window%s.png" % suffix))

            x.click(main_window, scaled(BUTTON_ABOUT, scale))
            about = x.wait_window("^About$")
            x.xdotool("mousemove", "0", "1400")
            time.sleep(0.3)
            shoot(x, about, os.path.join(out, "about-window%s.png" % suffix))
            x.click(about, scaled(ABOUT_CLOSE, scale))
            x.wait_gone(about)

            if dpi == 96:
                x.click(main_window, BUTTON_HIDE_TO_TRAY)
                wait_for(x.tray_icon, 10, "the tray icon")
                time.sleep(0.3)
                shoot(x, x.tray_panel(), os.path.join(out, "tray.png"))
            stop_process(proc)
    finally:
        if proc:
            stop_process(proc)
        install.cleanup()


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = os.path.abspath(sys.argv[2] if len(sys.argv) == 3 else os.path.join(
        os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs"))
    server = LookupServer()
    server.set_answer(http_answer(PAGE))
    try:
        for dpi in RESOLUTIONS:
            take(sys.argv[1], out, dpi, server)
    finally:
        server.close()


if __name__ == "__main__":
    main()
