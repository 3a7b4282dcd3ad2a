#!/usr/bin/env python3
"""Renders every Zelqa icon from the one SVG of the mark with rsvg-convert (librsvg).

Usage: render_icons.py MARK.svg OUTDIR SIZE...

OUTDIR gets the window icon (the mark at several sizes, raw RGBA), the tray icon, the offline page's icons (laid on the
page background; the maskable one full-bleed with the mark inside the safe zone) and the hicolor theme
sizes that the install puts in place.
"""

import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET
import zlib

SVG_NS = "http://www.w3.org/2000/svg"
GROUND = "#090a0c"           # the offline page's background, under its opaque icons
MASKABLE_SCALE = 0.86        # keeps the mark in the maskable icon's safe zone (a circle of 80 %)
# The window's icon sizes: desktops pick one for the title bar, the task bar and the window switcher.
WINDOW_ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def render(svg, size, out, background=None):
    os.makedirs(os.path.dirname(out), exist_ok=True)
    command = ["rsvg-convert", "-w", str(size), "-h", str(size), "-o", out]
    if background:
        command += ["-b", background]
    subprocess.run(command + [svg], check=True)


def maskable_svg(svg, out):
    """The same drawing with the tile filling the square, no frame, and the mark scaled down."""
    ET.register_namespace("", SVG_NS)
    tree = ET.parse(svg)
    root = tree.getroot()
    by_id = {e.get("id"): (e, parent) for parent in root.iter() for e in parent if e.get("id")}
    size = root.get("width")
    tile, _ = by_id["tile"]
    tile.attrib.update({"x": "0", "y": "0", "width": size, "height": size, "rx": "0"})
    frame, parent = by_id["frame"]
    parent.remove(frame)
    mark, _ = by_id["mark"]
    c = float(size) / 2
    mark.set("transform", f"translate({c} {c}) scale({MASKABLE_SCALE}) translate({-c} {-c})")
    tree.write(out, encoding="utf-8", xml_declaration=True)


def png_rgba(path):
    """The pixels of an 8-bit RGBA, non-interlaced PNG (what rsvg-convert writes), rows top to bottom."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise SystemExit(f"{path}: not a PNG")
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", body)
            if (depth, colour, interlace) != (8, 6, 0):
                raise SystemExit(f"{path}: not 8-bit RGBA")
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride, bpp = width * 4, 4
    out = bytearray()
    prior = bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = prior[i]
            c = prior[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        out += line
        prior = line
    return bytes(out)


def main(argv):
    if len(argv) < 4:
        sys.stderr.write("usage: render_icons.py MARK.svg OUTDIR SIZE...\n")
        return 2
    svg, outdir = argv[1], argv[2]
    sizes = os.path.join(outdir, "hicolor")
    for size in sorted({int(s) for s in argv[3:]} | {16, 32, 48, 128, 256, 512} | set(WINDOW_ICON_SIZES)):
        render(svg, size, os.path.join(sizes, f"{size}x{size}", "apps", "ai.zelqa.app.png"))

    def sized(size):
        return os.path.join(sizes, f"{size}x{size}", "apps", "ai.zelqa.app.png")

    # Each size as its width and height (32-bit big-endian), then its pixels, smallest first.
    with open(os.path.join(outdir, "window-icons.rgba"), "wb") as f:
        for size in WINDOW_ICON_SIZES:
            f.write(struct.pack(">II", size, size) + png_rgba(sized(size)))
    render(svg, 64, os.path.join(outdir, "tray-64.png"))

    web = os.path.join(outdir, "web")
    for size in (32, 180, 192, 512):
        render(svg, size, os.path.join(web, f"icon-{size}.png"), GROUND)
    maskable = os.path.join(outdir, "maskable.svg")
    maskable_svg(svg, maskable)
    render(maskable, 512, os.path.join(web, "icon-maskable-512.png"), GROUND)

    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
