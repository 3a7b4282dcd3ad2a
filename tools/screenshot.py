#!/usr/bin/python3
"""Makes the README's and the AppStream metadata's picture: the main window on the offline page.

Usage: tools/screenshot.py PROGRAM [OUT.png]   (default OUT: docs/screenshot.png)

Runs PROGRAM (e.g. build/zelqa-ai) under the end-to-end harness (Xvfb, a private session bus, a temporary
HOME) with the product's default workspace. Its checks go to a proxy on a closed loopback port, so they
fail at once and without touching the network, and the offline page shows. The window's pixels are read
over X11 and written as a PNG.
"""
import os
import socket
import struct
import sys
import time
import zlib

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

from harness import Session, wait_until  # noqa: E402
from accessibility import A11Y_ENV, AccessibilityBus  # noqa: E402

OFFLINE_PAGE = "zelqa-shell://localhost/"
SETTLE_SECONDS = 2  # web fonts and the first paint after the document is there


def closed_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def window_png(display, wid):
    from Xlib import X
    from Xlib import display as xdisplay
    d = xdisplay.Display(display)
    try:
        window = d.create_resource_object("window", int(wid))
        geometry = window.get_geometry()
        width, height = geometry.width, geometry.height
        image = window.get_image(0, 0, width, height, X.ZPixmap, 0xFFFFFFFF)
    finally:
        d.close()
    # 24-bit visuals come as little-endian B, G, R, pad per pixel.
    data = image.data
    rows = []
    for y in range(height):
        line = data[y * width * 4:(y + 1) * width * 4]
        rgb = bytearray(width * 3)
        rgb[0::3], rgb[1::3], rgb[2::3] = line[2::4], line[1::4], line[0::4]
        rows.append(b"\0" + bytes(rgb))

    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(b"".join(rows), 9))
            + chunk(b"IEND", b""))


def main(argv):
    if len(argv) not in (2, 3):
        sys.stderr.write(__doc__)
        return 2
    program = os.path.abspath(argv[1])
    out = argv[2] if len(argv) == 3 else os.path.join(ROOT, "docs", "screenshot.png")
    session = Session()
    try:
        bus = AccessibilityBus(session)
    except BaseException:
        session.close()
        raise
    try:
        proxy = f"http://127.0.0.1:{closed_port()}"
        env = session.env(**A11Y_ENV, https_proxy=proxy, http_proxy=proxy, HTTPS_PROXY=proxy, HTTP_PROXY=proxy)
        app = session.launch(env=env, binary=program)
        wid = app.window_id()
        bus.wait_document_uri(app.pid, lambda uri: uri.startswith(OFFLINE_PAGE), 30, "the offline page")
        time.sleep(SETTLE_SECONDS)
        wait_until(lambda: app.is_viewable(wid), 10, what="the window to be shown")
        png = window_png(session.display, wid)
        os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
        with open(out, "wb") as f:
            f.write(png)
        print(out)
        return 0
    finally:
        bus.close()
        session.close()


if __name__ == "__main__":
    sys.exit(main(sys.argv))
