#!/usr/bin/env python3
# Draws the program's artwork (icon, toolbar strips, "Translating" frames) from vector shapes and
# writes them as .ico/.bmp files, so the pictures are built from source with no binary in git.
#
# Shapes are signed distance functions in design units; each pixel's coverage comes from the
# distance at its centre, which anti-aliases edges at any scale. Usage: draw_art.py OUTDIR
import math
import os
import struct
import sys


# ---- signed distance functions (negative inside), all in design units ----------------------------

def circle(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def ellipse(cx, cy, rx, ry):
    # Not exact, but close enough for gently squashed shapes.
    k = min(rx, ry)
    return lambda x, y: (math.hypot((x - cx) / rx, (y - cy) / ry) - 1.0) * k


def box(x0, y0, x1, y1, r=0.0):
    cx, cy, hw, hh = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2 - r, (y1 - y0) / 2 - r

    def d(x, y):
        qx, qy = abs(x - cx) - hw, abs(y - cy) - hh
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r
    return d


def segment(ax, ay, bx, by, r):
    dx, dy = bx - ax, by - ay
    ll = dx * dx + dy * dy or 1e-9

    def d(x, y):
        t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / ll))
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - r
    return d


def polygon(pts):
    n = len(pts)

    def d(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = pts[i]
            bx, by = pts[i - 1]
            ex, ey = bx - ax, by - ay
            wx, wy = x - ax, y - ay
            t = max(0.0, min(1.0, (wx * ex + wy * ey) / (ex * ex + ey * ey)))
            best = min(best, math.hypot(wx - t * ex, wy - t * ey))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / ey:
                inside = not inside
        return -best if inside else best
    return d


def arc(cx, cy, r, a0, a1, w):
    # A stroke of width 2w along the circle from angle a0 to a1 (degrees, y down, clockwise).
    p0 = (cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0)))
    p1 = (cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1)))
    span = (a1 - a0) % 360

    def d(x, y):
        a = (math.degrees(math.atan2(y - cy, x - cx)) - a0) % 360
        if a <= span:
            return abs(math.hypot(x - cx, y - cy) - r) - w
        return min(math.hypot(x - p0[0], y - p0[1]), math.hypot(x - p1[0], y - p1[1])) - w
    return d


def union(*fs):
    return lambda x, y: min(f(x, y) for f in fs)


def cut(a, b):
    return lambda x, y: max(a(x, y), -b(x, y))


def grow(f, by):
    return lambda x, y: f(x, y) - by


def rotate(f, cx, cy, deg):
    c, s = math.cos(math.radians(-deg)), math.sin(math.radians(-deg))
    return lambda x, y: f(cx + (x - cx) * c - (y - cy) * s, cy + (x - cx) * s + (y - cy) * c)


# ---- paint -------------------------------------------------------------------------------------

def rgb(hexstr, a=255):
    v = int(hexstr.lstrip("#"), 16)
    return ((v >> 16) & 255, (v >> 8) & 255, v & 255, a)


def vgrad(c0, c1, y0, y1):
    # Vertical gradient between design rows y0 and y1.
    def paint(x, y):
        t = max(0.0, min(1.0, (y - y0) / (y1 - y0)))
        return tuple(c0[i] + (c1[i] - c0[i]) * t for i in range(4))
    return paint


class Image:
    """A straight-alpha RGBA raster; shapes are drawn in design units scaled by `scale`."""

    def __init__(self, w, h, scale=1.0):
        self.w, self.h, self.scale = w, h, scale
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]
        self.ox = self.oy = 0  # pixel origin of the current cell in a strip

    def fill(self, shape, paint, x0=0, y0=0, x1=None, y1=None):
        s = self.scale
        x1 = self.w if x1 is None else x1
        y1 = self.h if y1 is None else y1
        const = paint if isinstance(paint, tuple) else None
        for py in range(y0, y1):
            for px in range(x0, x1):
                ux, uy = (px - self.ox + 0.5) / s, (py - self.oy + 0.5) / s
                cov = 0.5 - shape(ux, uy) * s
                if cov <= 0.0:
                    continue
                c = const or paint(ux, uy)
                a = min(cov, 1.0) * c[3] / 255.0
                self._over(py * self.w + px, c, a)

    def _over(self, i, c, a):
        d = self.px[i]
        da = d[3]
        oa = a + da * (1.0 - a)
        if oa <= 0.0:
            return
        for k in range(3):
            d[k] = (c[k] * a + d[k] * da * (1.0 - a)) / oa
        d[3] = oa

    def bytes_bgra(self, bottom_up=True):
        rows = range(self.h - 1, -1, -1) if bottom_up else range(self.h)
        out = bytearray()
        for y in rows:
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                a8 = int(round(a * 255))
                if a8 == 0:
                    out += b"\0\0\0\0"
                else:
                    out += bytes((int(round(b)), int(round(g)), int(round(r)), a8))
        return bytes(out)


# ---- file formats --------------------------------------------------------------------------------

def bmp32(img):
    # 32-bit BI_RGB DIB, straight (not premultiplied) alpha in the fourth byte.
    bits = img.bytes_bgra()
    info = struct.pack("<IiiHHIIiiII", 40, img.w, img.h, 1, 32, 0, len(bits), 2835, 2835, 0, 0)
    head = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(bits), 0, 0, 14 + len(info))
    return head + info + bits


def ico(images):
    # Every entry a 32-bit DIB plus the 1-bit AND mask that old consumers still read.
    entries, blobs = [], []
    offset = 6 + 16 * len(images)
    for img in images:
        xor = img.bytes_bgra()
        stride = ((img.w + 31) // 32) * 4
        mask = bytearray()
        for y in range(img.h - 1, -1, -1):
            row = bytearray(stride)
            for x in range(img.w):
                if img.px[y * img.w + x][3] < 0.5 / 255:
                    row[x // 8] |= 0x80 >> (x % 8)
            mask += row
        info = struct.pack("<IiiHHIIiiII", 40, img.w, img.h * 2, 1, 32, 0,
                           len(xor) + len(mask), 0, 0, 0, 0)
        blob = info + xor + bytes(mask)
        entries.append(struct.pack("<BBBBHHII", img.w % 256, img.h % 256, 0, 0, 1, 32,
                                   len(blob), offset))
        blobs.append(blob)
        offset += len(blob)
    return struct.pack("<HHH", 0, 1, len(images)) + b"".join(entries) + b"".join(blobs)


# ---- the icon: two speech bubbles, blue behind, orange in front ---------------------------------

BLUE_TOP, BLUE_BOTTOM, BLUE_EDGE = rgb("#63a9ff"), rgb("#1d5fd0"), rgb("#17479c")
ORANGE_TOP, ORANGE_BOTTOM, ORANGE_EDGE = rgb("#ffc15a"), rgb("#f27b13"), rgb("#b65606")
WHITE = rgb("#ffffff")


def bubble(x0, y0, x1, y1, r, tail):
    return union(box(x0, y0, x1, y1, r), polygon(tail))


def draw_icon(size):
    img = Image(size, size, size / 64.0)   # designed on a 64-unit grid
    px = 64.0 / size                       # one pixel in design units
    edge = max(px, 1.0)
    back = bubble(2, 3, 44, 38, 9, [(8, 33), (20, 33), (5, 47)])
    front = bubble(23, 29, 62, 56, 9, [(43, 52), (54, 52), (58, 63)])
    img.fill(grow(back, edge), BLUE_EDGE)
    img.fill(back, vgrad(BLUE_TOP, BLUE_BOTTOM, 3, 38))
    # A white gap separates the front bubble from the one behind it.
    img.fill(grow(front, edge + max(2.0, px)), WHITE)
    img.fill(grow(front, edge), ORANGE_EDGE)
    img.fill(front, vgrad(ORANGE_TOP, ORANGE_BOTTOM, 29, 56))
    if size >= 32:
        # Soft gloss on the upper part of each bubble.
        img.fill(cut(box(5, 5, 41, 20, 7), box(0, 20, 64, 64)), (255, 255, 255, 45))
        img.fill(cut(box(26, 31, 59, 42, 7), box(0, 42, 64, 64)), (255, 255, 255, 50))
    if size < 24:
        # Too small for letters: two white marks keep the bubbles from reading as blobs.
        img.fill(box(9, 12, 33, 16, 2), WHITE)
        img.fill(box(9, 20, 21, 24, 2), WHITE)
        img.fill(box(31, 38, 54, 42, 2), WHITE)
        img.fill(box(31, 46, 46, 50, 2), WHITE)
        return img
    w = max(2.4, 1.3 * px)  # letter stroke half-width
    # "A" on the blue bubble, clear of the front one.
    img.fill(union(segment(8, 28, 15, 9, w), segment(15, 9, 22, 28, w),
                   segment(11, 21.5, 19, 21.5, w * 0.85)), WHITE)
    # "Я" on the orange bubble.
    img.fill(union(segment(51, 34, 51, 51, w), arc(45, 38.5, 4.5, 90, 270, w),
                   segment(45, 34, 51, 34, w), segment(45, 43, 51, 43, w),
                   segment(45, 43, 39, 51, w)), WHITE)
    return img


# ---- toolbar images, designed on a 16-unit grid --------------------------------------------------

INK = rgb("#3b4a5e")
STEEL_TOP, STEEL_BOTTOM = rgb("#e9eef4"), rgb("#9aa7b6")
PAPER, PAPER_EDGE, LINES = rgb("#ffffff"), rgb("#6b7c93"), rgb("#9fb3cc")
RED_TOP, RED_BOTTOM, RED_EDGE = rgb("#ff7a6b"), rgb("#d6281a"), rgb("#98180d")
BLUE_INK = rgb("#1d63d6")


def outlined(img, shape, paint, edge, w):
    img.fill(grow(shape, w), edge)
    img.fill(shape, paint)


def page(img, x0, y0, x1, y1, lines, w):
    outlined(img, box(x0, y0, x1, y1, 0.6), PAPER, PAPER_EDGE, w)
    y = y0 + 2
    while y <= y1 - 2 and lines:
        img.fill(box(x0 + 1.5, y, x1 - 1.5, y + 1), LINES)
        y += 2


def tb_cut(img, w):
    steel = vgrad(STEEL_TOP, STEEL_BOTTOM, 1, 10)
    blade_l = polygon([(4.6, 1.0), (6.2, 1.0), (9.6, 10.2), (8.2, 10.8)])
    blade_r = polygon([(11.4, 1.0), (9.8, 1.0), (6.4, 10.2), (7.8, 10.8)])
    outlined(img, blade_r, steel, INK, w)
    outlined(img, blade_l, steel, INK, w)
    img.fill(circle(8, 8.6, 0.7), INK)
    handle = vgrad(RED_TOP, RED_BOTTOM, 10, 16)
    for cx in (4.6, 11.4):
        ring = cut(circle(cx, 12.4, 2.9), circle(cx, 12.4, 1.5))
        img.fill(grow(ring, w), RED_EDGE)
        img.fill(ring, handle)


def tb_copy(img, w):
    page(img, 2, 2, 10, 11, True, w)
    page(img, 6, 5, 14, 15, True, w)


def tb_paste(img, w):
    wood = vgrad(rgb("#e0a85c"), rgb("#a8692a"), 2, 15)
    outlined(img, box(2, 3, 13, 15, 1.2), wood, rgb("#6e4418"), w)
    outlined(img, box(5, 1, 10, 4, 0.8), vgrad(STEEL_TOP, STEEL_BOTTOM, 1, 4), INK, w)
    page(img, 7, 7, 15, 15, True, w)


def tb_delete(img, w):
    cross = union(segment(3.5, 3.5, 12.5, 12.5, 1.9), segment(12.5, 3.5, 3.5, 12.5, 1.9))
    outlined(img, cross, vgrad(RED_TOP, RED_BOTTOM, 2, 14), RED_EDGE, w)


def pin(img, w, cx, cy, deg, needle):
    head = vgrad(RED_TOP, RED_BOTTOM, cy - 7, cy + 1)
    r = lambda f: rotate(f, cx, cy, deg)
    img.fill(r(segment(cx, cy, cx, cy + needle, 0.55)), rgb("#7d8794"))
    outlined(img, r(box(cx - 2, cy - 1.2, cx + 2, cy + 0.6, 0.5)), head, RED_EDGE, w)
    outlined(img, r(box(cx - 1.3, cy - 5.5, cx + 1.3, cy - 1.2, 0.3)), head, RED_EDGE, w)
    outlined(img, r(box(cx - 2.8, cy - 7.2, cx + 2.8, cy - 5.4, 0.8)), head, RED_EDGE, w)


def tb_pin_off(img, w):
    # Lying on its side: not stuck in, the window floats normally.
    pin(img, w, 7.6, 8.3, -90, 6.6)


def tb_pin_on(img, w):
    # Pushed in: a short needle and a shadow where it meets the surface.
    img.fill(ellipse(8, 14.2, 3.6, 1.2), (0, 0, 0, 60))
    pin(img, w, 8, 10.5, 0, 3.6)


def tb_undo(img, w):
    # A U-turn: the head points left at the top, the tail comes back round the right side.
    stroke = union(arc(9.5, 8.5, 3.6, 270, 90, 1.2), segment(9.5, 12.1, 5, 12.1, 1.2))
    head = polygon([(1.2, 4.9), (7.6, 0.6), (7.6, 9.2)])
    shape = union(stroke, head)
    outlined(img, shape, vgrad(rgb("#5fa8ff"), BLUE_INK, 3, 14), rgb("#0f3f8f"), w)


def tb_compact(img, w):
    frame = box(2, 5, 14, 11, 1)
    outlined(img, frame, PAPER, INK, w)
    img.fill(box(2, 5, 14, 7, 0.6), vgrad(rgb("#6aaeff"), BLUE_INK, 5, 7))
    img.fill(box(4, 8, 12, 9), LINES)
    arrow = rgb("#f27b13")
    for y, sgn in ((0.2, 1), (15.8, -1)):
        img.fill(polygon([(5, y), (11, y), (8, y + sgn * 3.6)]), arrow)


def tb_options(img, w):
    teeth = [rotate(box(6.6, 0.8, 9.4, 15.2, 0.6), 8, 8, a) for a in (0, 45, 90, 135)]
    gear = cut(union(circle(8, 8, 5.3), *teeth), circle(8, 8, 2.1))
    outlined(img, gear, vgrad(rgb("#c9d3df"), rgb("#6f7f94"), 1, 15), INK, w)


def tb_clear_log(img, w):
    page(img, 2, 1, 12, 15, True, w)
    eraser = rotate(box(7, 9, 16.5, 13.4, 1), 11.5, 11.2, -40)
    band = rotate(box(7, 9, 10.2, 13.4, 0.6), 11.5, 11.2, -40)
    outlined(img, eraser, vgrad(rgb("#ffb3c4"), rgb("#e5658a"), 7, 15), rgb("#9c2f4f"), w)
    img.fill(band, rgb("#4d7fd1"))


def tb_help(img, w):
    outlined(img, circle(8, 8, 6.6), vgrad(rgb("#6aaeff"), BLUE_INK, 1, 15), rgb("#0f3f8f"), w)
    q = union(arc(8, 6.1, 2.3, 180, 90, 0.95), segment(8, 8.4, 8, 9.6, 0.95))
    img.fill(q, WHITE)
    img.fill(circle(8, 12, 1.05), WHITE)


TOOLBAR = {0: tb_cut, 1: tb_copy, 2: tb_paste, 5: tb_delete, 46: tb_pin_off, 47: tb_pin_on,
           48: tb_undo, 49: tb_compact, 50: tb_options, 51: tb_clear_log, 52: tb_help}
TOOLBAR_COUNT = 53


def draw_toolbar(cell):
    img = Image(cell * TOOLBAR_COUNT, cell, cell / 16.0)
    w = 16.0 / cell  # outlines stay one pixel wide at every size
    for index, draw in TOOLBAR.items():
        img.ox = index * cell
        clip = Clip(img, img.ox, img.ox + cell)
        draw(clip, w)
    img.ox = 0
    return img


class Clip:
    """Confines drawing to one cell of the strip."""

    def __init__(self, img, x0, x1):
        self.img, self.x0, self.x1 = img, x0, x1

    def fill(self, shape, paint):
        self.img.fill(shape, paint, self.x0, 0, self.x1, self.img.h)


# ---- "Translating" frames: a highlight sliding along a track, six frames looping -------------------

SLIDE_W, SLIDE_H, SLIDE_FRAMES = 108, 9, 6


def draw_slide():
    img = Image(SLIDE_W * SLIDE_FRAMES, SLIDE_H)
    inner = box(1.5, 1.5, SLIDE_W - 1.5, SLIDE_H - 1.5, 2.5)
    glow = vgrad(rgb("#7ab8ff"), rgb("#1d5fd0"), 2, SLIDE_H - 2)
    for f in range(SLIDE_FRAMES):
        x0 = f * SLIDE_W
        img.ox = x0
        clip = Clip(img, x0, x0 + SLIDE_W)
        clip.fill(box(0.5, 0.5, SLIDE_W - 0.5, SLIDE_H - 0.5, 3.5), rgb("#8fa7c8"))
        clip.fill(inner, vgrad(rgb("#c3d3ea"), rgb("#e6eef9"), 1, 6))
        # The bar moves one sixth of the track per frame and wraps, so 5 -> 0 is seamless.
        centre = 9 + f * SLIDE_W / SLIDE_FRAMES
        for c in (centre - SLIDE_W, centre, centre + SLIDE_W):
            bar = box(c - 15, 2, c + 15, SLIDE_H - 2, 2.5)
            shine = box(c - 12, 2.4, c + 12, 4.2, 0.9)
            clip.fill(lambda x, y, b=bar: max(b(x, y), inner(x, y)), glow)
            clip.fill(lambda x, y, s=shine: max(s(x, y), inner(x, y)), (255, 255, 255, 110))
    img.ox = 0
    return img


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "."
    os.makedirs(out, exist_ok=True)
    files = {
        "quillon.ico": ico([draw_icon(s) for s in (16, 24, 32, 48, 256)]),
        "toolbar16.bmp": bmp32(draw_toolbar(16)),
        "toolbar32.bmp": bmp32(draw_toolbar(32)),
        "slide.bmp": bmp32(draw_slide()),
    }
    for name, data in files.items():
        tmp = os.path.join(out, name + ".tmp")
        with open(tmp, "wb") as f:
            f.write(data)
        os.replace(tmp, os.path.join(out, name))


if __name__ == "__main__":
    main()
