#!/usr/bin/env python3
"""Draws every Zelqa icon from one design: a bold lime "Z" with a small white square under
its middle, on a dark rounded square.

Usage: draw_icons.py OUTDIR

Only the standard library is used so any python3 can run it at build time. Shapes are
rasterised with exact horizontal coverage on sixteen sub-scanlines per pixel row; the output
is the same bytes on every run.
"""

import math
import os
import struct
import sys
import zlib
from itertools import accumulate

# --- The design, in canvas units (0..1, y downwards) -------------------------------------

GROUND = (9, 10, 12)             # page and window background
FILL_TOP = (20, 25, 21)          # tile gradient, top
FILL_BOTTOM = (9, 10, 12)        # tile gradient, bottom
BORDER = (40, 52, 43)            # thin dim frame
LIME = (201, 241, 58)            # accent
WHITE = (244, 247, 245)          # the square under the letter
GLOW_ALPHA = 0.16                # lime glow at its centre
GLOW_RADIUS = 0.44

TILE_INSET = 0.045
TILE_RADIUS = 0.215
BORDER_WIDTH = 0.009

Z_WIDTH = 0.47
Z_HEIGHT = 0.40
Z_BAR = 0.097                    # thickness of the top and bottom bars
Z_STROKE = 0.185                 # horizontal width of the diagonal
DOT_SIZE = 0.090
DOT_GAP = 0.062
MARK_CENTRE_Y = 0.50

MASKABLE_SCALE = 0.86            # the mark inside the maskable icon's safe zone
SAFE_RADIUS = 0.40               # maskable safe zone: circle of 80 % diameter

SUBSAMPLES = 16


# --- Shapes: each gives the x-intervals it covers on a horizontal line --------------------

class Trapezoid:
    """Convex quadrilateral between two horizontal edges (bars, the diagonal, squares)."""

    def __init__(self, y0, x00, x01, y1, x10, x11):
        self.y0, self.y1 = y0, y1
        self.top = (x00, x01)
        self.bottom = (x10, x11)

    def intervals(self, y):
        if y < self.y0 or y >= self.y1:
            return ()
        t = (y - self.y0) / (self.y1 - self.y0)
        (a0, a1), (b0, b1) = self.top, self.bottom
        return ((a0 + (b0 - a0) * t, a1 + (b1 - a1) * t),)


def rect(x0, y0, x1, y1):
    return Trapezoid(y0, x0, x1, y1, x0, x1)


class RoundedRect:
    def __init__(self, x0, y0, x1, y1, r):
        self.x0, self.y0, self.x1, self.y1 = x0, y0, x1, y1
        self.r = min(r, (x1 - x0) / 2, (y1 - y0) / 2)

    def span(self, y):
        if y < self.y0 or y >= self.y1:
            return None
        r = self.r
        dy = max(self.y0 + r - y, y - (self.y1 - r), 0.0)
        dx = r - math.sqrt(max(r * r - dy * dy, 0.0))
        return (self.x0 + dx, self.x1 - dx)

    def intervals(self, y):
        s = self.span(y)
        return (s,) if s else ()


class Ring:
    """The area between a rounded rectangle and a smaller one inside it."""

    def __init__(self, outer, inner):
        self.outer, self.inner = outer, inner

    def intervals(self, y):
        o = self.outer.span(y)
        if not o:
            return ()
        i = self.inner.span(y)
        if not i:
            return (o,)
        return ((o[0], i[0]), (i[1], o[1]))


def coverage(shapes, width, height):
    """Per pixel the covered fraction (0..1, give or take rounding) of non-overlapping shapes."""
    rows = []
    weight = 1.0 / SUBSAMPLES
    for row in range(height):
        diff = [0.0] * (width + 2)
        for sub in range(SUBSAMPLES):
            y = row + (sub + 0.5) * weight
            for shape in shapes:
                for a, b in shape.intervals(y):
                    a = min(max(a, 0.0), width)
                    b = min(max(b, 0.0), width)
                    if b <= a:
                        continue
                    # A span adds a ramp at its start and removes one at its end; the running
                    # sum below turns these into exact partial coverage of the end pixels.
                    i = int(a)
                    f = a - i
                    diff[i] += weight * (1.0 - f)
                    diff[i + 1] += weight * f
                    i = int(b)
                    f = b - i
                    diff[i] -= weight * (1.0 - f)
                    diff[i + 1] -= weight * f
        rows.append(list(accumulate(diff[:width])))
    return rows


# --- Layout in pixels ------------------------------------------------------------------------

def centred(centre_px, length_px):
    """Start of a pixel-aligned run of whole pixels centred on centre_px (rounded)."""
    return round(centre_px - length_px / 2)


def run_length(length_px, size):
    """Whole pixels close to length_px with the parity of size, so the run centres exactly."""
    n = max(1, math.floor(length_px))
    return n + 1 if (size - n) % 2 else n


def mark_shapes(size, scale):
    """The letter and its square, snapped to whole pixels so small sizes stay crisp."""
    s = size * scale
    zh = round(Z_HEIGHT * s)
    # At tiny sizes rounding could make the bars eat the diagonal; keep it half the height.
    bar = max(1, min(round(Z_BAR * s), zh // 4))
    zw = run_length(Z_WIDTH * s, size)
    dot = run_length(DOT_SIZE * s, size)
    gap = max(1, round(DOT_GAP * s))
    total = zh + gap + dot
    top = centred(size * MARK_CENTRE_Y, total)
    x0 = (size - zw) // 2
    x1 = x0 + zw
    stroke = Z_STROKE * s
    shapes_z = [
        rect(x0, top, x1, top + bar),
        Trapezoid(top + bar, x1 - stroke, x1, top + zh - bar, x0, x0 + stroke),
        rect(x0, top + zh - bar, x1, top + zh),
    ]
    dx0 = (size - dot) // 2
    dy0 = top + zh + gap
    shapes_dot = [rect(dx0, dy0, dx0 + dot, dy0 + dot)]
    bounds = (x0, top, x1, dy0 + dot)
    return shapes_z, shapes_dot, bounds


def tile_shapes(size):
    inset = round(TILE_INSET * size)
    lo, hi = inset, size - inset
    radius = TILE_RADIUS * size
    border = max(1.0, BORDER_WIDTH * size)
    outer = RoundedRect(lo, lo, hi, hi, radius)
    inner = RoundedRect(lo + border, lo + border, hi - border, hi - border, radius - border)
    return outer, Ring(outer, inner)


# --- Painting --------------------------------------------------------------------------------

EPS = 1e-4


def paint(size, *, maskable=False):
    """Draws one icon; returns per row the red, green, blue (0..255) and alpha (0..1) lists."""
    if maskable:
        tile_cov = [[1.0] * size] * size  # shared rows: only read
        ring_cov = None
        scale = MASKABLE_SCALE
        span_y0, span_y1 = 0.0, float(size)
    else:
        tile, ring = tile_shapes(size)
        tile_cov = coverage([tile], size, size)
        ring_cov = coverage([ring], size, size)
        scale = 1.0
        span_y0, span_y1 = tile.y0, tile.y1
    shapes_z, shapes_dot, bounds = mark_shapes(size, scale)
    z_cov = coverage(shapes_z, size, size)
    dot_cov = coverage(shapes_dot, size, size)

    gx = size / 2
    gy = (bounds[1] + bounds[3]) / 2
    inv_r2 = 1.0 / (GLOW_RADIUS * size * scale) ** 2
    dx2 = [((x + 0.5) - gx) ** 2 for x in range(size)]
    lr, lg, lb = LIME
    layers = [(z_cov, LIME), (dot_cov, WHITE)]
    if ring_cov:
        layers.insert(0, (ring_cov, BORDER))

    rows = []
    for y in range(size):
        t = min(max(((y + 0.5) - span_y0) / (span_y1 - span_y0), 0.0), 1.0)
        fr = FILL_TOP[0] + (FILL_BOTTOM[0] - FILL_TOP[0]) * t
        fg = FILL_TOP[1] + (FILL_BOTTOM[1] - FILL_TOP[1]) * t
        fb = FILL_TOP[2] + (FILL_BOTTOM[2] - FILL_TOP[2]) * t
        dy2 = ((y + 0.5) - gy) ** 2
        # Ground of the tile with the glow, then each layer over it where it covers anything.
        glow = [GLOW_ALPHA * q * q if (q := 1.0 - (d + dy2) * inv_r2) > 0.0 else 0.0 for d in dx2]
        rs = [fr + (lr - fr) * k for k in glow]
        gs = [fg + (lg - fg) * k for k in glow]
        bs = [fb + (lb - fb) * k for k in glow]
        for cov_rows, (cr, cg, cb) in layers:
            row = cov_rows[y]
            for x in [x for x, c in enumerate(row) if c > EPS]:
                c = min(row[x], 1.0)
                rs[x] += (cr - rs[x]) * c
                gs[x] += (cg - gs[x]) * c
                bs[x] += (cb - bs[x]) * c
        alpha = [min(c, 1.0) if c > EPS else 0.0 for c in tile_cov[y]]
        rows.append((rs, gs, bs, alpha))
    return rows


def to_rgba(rows):
    """8-bit RGBA, rows top to bottom; fully transparent pixels are all zero."""
    size = len(rows)
    out = bytearray(size * size * 4)
    for y, (rs, gs, bs, alpha) in enumerate(rows):
        o, e = y * size * 4, (y + 1) * size * 4
        out[o:e:4] = bytes([int(v + 0.5) if a else 0 for v, a in zip(rs, alpha)])
        out[o + 1:e:4] = bytes([int(v + 0.5) if a else 0 for v, a in zip(gs, alpha)])
        out[o + 2:e:4] = bytes([int(v + 0.5) if a else 0 for v, a in zip(bs, alpha)])
        out[o + 3:e:4] = bytes([int(a * 255 + 0.5) for a in alpha])
    return bytes(out)


def to_rgb_on_ground(rows):
    """8-bit RGB with the drawing laid over the opaque ground colour."""
    size = len(rows)
    out = bytearray(size * size * 3)
    for y, channels in enumerate(rows):
        alpha = channels[3]
        for i, ground in enumerate(GROUND):
            out[y * size * 3 + i:(y + 1) * size * 3:3] = bytes(
                [int(ground + (v - ground) * a + 0.5) for v, a in zip(channels[i], alpha)])
    return bytes(out)


# --- File formats ----------------------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def encode_png(width, height, pixels, channels):
    # No row filter: on these flat drawings it compresses better than the predictors.
    stride = width * channels
    raw = b"".join(b"\0" + pixels[o:o + stride] for o in range(0, len(pixels), stride))
    colour_type = 6 if channels == 4 else 2
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header)
            + png_chunk(b"IDAT", zlib.compress(raw, 9)) + png_chunk(b"IEND", b""))


def encode_ico_bmp(size, rgba):
    """A 32-bit BMP icon entry: bottom-up BGRA rows then the 1-bit transparency mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = bytearray()
    mask = bytearray()
    mask_stride = ((size + 31) // 32) * 4
    for y in reversed(range(size)):
        bits = bytearray(mask_stride)
        for x in range(size):
            o = (y * size + x) * 4
            r, g, b, a = rgba[o:o + 4]
            colour += bytes((b, g, r, a))
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + bytes(colour) + bytes(mask)


def encode_ico(entries):
    """entries: (size, payload) with PNG or BMP payloads."""
    out = struct.pack("<HHH", 0, 1, len(entries))
    offset = 6 + 16 * len(entries)
    body = b""
    for size, payload in entries:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(payload), offset)
        offset += len(payload)
        body += payload
    return out + body


def encode_icns(entries):
    """entries: (four-character type, PNG bytes)."""
    body = b"".join(kind + struct.pack(">I", len(data) + 8) + data for kind, data in entries)
    return b"icns" + struct.pack(">I", len(body) + 8) + body


# --- Main ------------------------------------------------------------------------------------

def check_safe_zone(size):
    _, _, (x0, y0, x1, y1) = mark_shapes(size, MASKABLE_SCALE)
    c = size / 2
    for x, y in ((x0, y0), (x1, y0), (x0, y1), (x1, y1)):
        if math.hypot(x - c, y - c) > SAFE_RADIUS * size:
            raise SystemExit("maskable mark leaves the safe zone")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def main(argv):
    if len(argv) != 2:
        sys.stderr.write("usage: draw_icons.py OUTDIR\n")
        return 2
    outdir = argv[1]

    painted = {size: paint(size) for size in (16, 32, 48, 64, 128, 180, 192, 256, 512)}
    rgba = {size: to_rgba(painted[size]) for size in (16, 32, 48, 64, 128, 256, 512)}
    png = {size: encode_png(size, size, data, 4) for size, data in rgba.items() if size != 48}

    write(os.path.join(outdir, "window-32.rgba"), rgba[32])
    write(os.path.join(outdir, "tray-64.png"), png[64])

    web = os.path.join(outdir, "web")
    for size in (32, 180, 192, 512):
        flat = to_rgb_on_ground(painted[size])
        write(os.path.join(web, f"icon-{size}.png"), encode_png(size, size, flat, 3))
    check_safe_zone(512)
    maskable = to_rgb_on_ground(paint(512, maskable=True))
    write(os.path.join(web, "icon-maskable-512.png"), encode_png(512, 512, maskable, 3))

    bundle = os.path.join(outdir, "bundle")
    write(os.path.join(bundle, "32x32.png"), png[32])
    write(os.path.join(bundle, "128x128.png"), png[128])
    write(os.path.join(bundle, "128x128@2x.png"), png[256])
    write(os.path.join(bundle, "icon.png"), png[512])
    write(os.path.join(bundle, "icon.icns"), encode_icns([
        (b"icp4", png[16]), (b"icp5", png[32]), (b"ic11", png[32]), (b"ic12", png[64]),
        (b"ic07", png[128]), (b"ic08", png[256]), (b"ic09", png[512])]))
    write(os.path.join(bundle, "icon.ico"), encode_ico([
        (16, encode_ico_bmp(16, rgba[16])), (32, encode_ico_bmp(32, rgba[32])),
        (48, encode_ico_bmp(48, rgba[48])), (256, png[256])]))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
