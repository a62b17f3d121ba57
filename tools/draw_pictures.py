#!/usr/bin/env python3
"""Draws every picture in res/: the splash, the application icon and the toolbar icons.

Standard library only, so anyone can regenerate them: shapes are signed-distance functions whose
distance gives one pixel of antialiasing, and PNG files are written with zlib and struct. The
output is deterministic; --check compares with the files in res/ instead of writing them.

    python3 tools/draw_pictures.py [--out DIR] [--check]
"""

import argparse
import math
import os
import struct
import sys
import zlib

# ---------------------------------------------------------------------------------------------
# Canvas and shapes


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


class Canvas:
    """Straight-alpha RGBA floats in 0..1."""

    def __init__(self, width, height, background=(0, 0, 0, 0)):
        self.width, self.height = width, height
        r, g, b, a = background
        n = width * height
        self.r = [r / 255.0] * n
        self.g = [g / 255.0] * n
        self.b = [b / 255.0] * n
        self.a = [a / 255.0] * n

    def blend(self, i, rgb, alpha):
        if alpha <= 0.0:
            return
        da = self.a[i]
        out = alpha + da * (1.0 - alpha)
        keep = da * (1.0 - alpha)
        self.r[i] = (rgb[0] * alpha + self.r[i] * keep) / out
        self.g[i] = (rgb[1] * alpha + self.g[i] * keep) / out
        self.b[i] = (rgb[2] * alpha + self.b[i] * keep) / out
        self.a[i] = out

    def fill(self, shape, colour, alpha=1.0, soft=0.0):
        """Fills a shape. colour is (r, g, b) 0..255 or a function (x, y) -> (r, g, b); soft widens
        the edge into a blur of that many pixels (for shadows and glows)."""
        x0, y0, x1, y1 = shape.bbox
        x0, y0 = max(0, int(math.floor(x0 - soft))), max(0, int(math.floor(y0 - soft)))
        x1 = min(self.width, int(math.ceil(x1 + soft)))
        y1 = min(self.height, int(math.ceil(y1 + soft)))
        fixed = None if callable(colour) else tuple(c / 255.0 for c in colour)
        for y in range(y0, y1):
            py = y + 0.5
            row = y * self.width
            for x in range(x0, x1):
                px = x + 0.5
                d = shape.sdf(px, py)
                if soft > 0.0:
                    cover = clamp(0.5 - d / soft)
                    cover = cover * cover * (3.0 - 2.0 * cover)
                else:
                    cover = clamp(0.5 - d)
                if cover <= 0.0:
                    continue
                rgb = fixed if fixed else tuple(c / 255.0 for c in colour(px, py))
                self.blend(row + x, rgb, cover * alpha)

    def blit(self, src, dx, dy, sx=0, sy=0, w=None, h=None):
        w = src.width if w is None else w
        h = src.height if h is None else h
        for y in range(h):
            ty = dy + y
            if not 0 <= ty < self.height:
                continue
            for x in range(w):
                tx = dx + x
                if not 0 <= tx < self.width:
                    continue
                i = (sy + y) * src.width + sx + x
                self.blend(ty * self.width + tx, (src.r[i], src.g[i], src.b[i]), src.a[i])

    def png(self, alpha=True):
        def byte(v):
            return int(round(clamp(v) * 255.0))

        rows = bytearray()
        for y in range(self.height):
            rows.append(0)  # filter: none
            for x in range(self.width):
                i = y * self.width + x
                rows += bytes((byte(self.r[i]), byte(self.g[i]), byte(self.b[i])))
                if alpha:
                    rows.append(byte(self.a[i]))

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.width, self.height, 8, 6 if alpha else 2, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


class Shape:
    """A signed distance (negative inside) and a bounding box (x0, y0, x1, y1)."""

    def __init__(self, sdf, bbox):
        self.sdf, self.bbox = sdf, bbox

    def grow(self, d):
        x0, y0, x1, y1 = self.bbox
        return Shape(lambda x, y: self.sdf(x, y) - d, (x0 - d, y0 - d, x1 + d, y1 + d))

    def moved(self, dx, dy):
        x0, y0, x1, y1 = self.bbox
        return Shape(lambda x, y: self.sdf(x - dx, y - dy), (x0 + dx, y0 + dy, x1 + dx, y1 + dy))

    def __or__(self, other):
        a, b = self.bbox, other.bbox
        return Shape(lambda x, y: min(self.sdf(x, y), other.sdf(x, y)),
                     (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3])))

    def __sub__(self, other):
        return Shape(lambda x, y: max(self.sdf(x, y), -other.sdf(x, y)), self.bbox)



def box(x0, y0, x1, y1, radius=0.0):
    cx, cy, hx, hy = (x0 + x1) / 2.0, (y0 + y1) / 2.0, (x1 - x0) / 2.0, (y1 - y0) / 2.0
    r = min(radius, hx, hy)

    def sdf(x, y):
        qx, qy = abs(x - cx) - hx + r, abs(y - cy) - hy + r
        return math.hypot(max(qx, 0.0), max(qy, 0.0)) + min(max(qx, qy), 0.0) - r

    return Shape(sdf, (x0, y0, x1, y1))


def circle(cx, cy, radius):
    return Shape(lambda x, y: math.hypot(x - cx, y - cy) - radius,
                 (cx - radius, cy - radius, cx + radius, cy + radius))


def segment(ax, ay, bx, by, width):
    """A stroke with round ends."""
    dx, dy = bx - ax, by - ay
    length2 = dx * dx + dy * dy or 1e-9
    half = width / 2.0

    def sdf(x, y):
        t = clamp(((x - ax) * dx + (y - ay) * dy) / length2)
        return math.hypot(x - ax - t * dx, y - ay - t * dy) - half

    return Shape(sdf, (min(ax, bx) - half, min(ay, by) - half, max(ax, bx) + half,
                       max(ay, by) + half))


def polygon(points):
    n = len(points)

    def sdf(x, y):
        best = float("inf")
        inside = False
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            ex, ey = bx - ax, by - ay
            t = clamp(((x - ax) * ex + (y - ay) * ey) / ((ex * ex + ey * ey) or 1e-9))
            best = min(best, math.hypot(x - ax - t * ex, y - ay - t * ey))
            if (ay > y) != (by > y) and x < ax + (y - ay) * ex / (by - ay):
                inside = not inside
        return -best if inside else best

    xs, ys = [p[0] for p in points], [p[1] for p in points]
    return Shape(sdf, (min(xs), min(ys), max(xs), max(ys)))


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def shade(colour, factor):
    """factor < 1 darkens, > 1 lightens towards white."""
    if factor <= 1.0:
        return tuple(c * factor for c in colour)
    return mix(colour, (255, 255, 255), factor - 1.0)


# ---------------------------------------------------------------------------------------------
# Palette: the four tile colours of the icon, reused everywhere.

BLUE = (64, 132, 232)
GREEN = (46, 170, 96)
AMBER = (245, 170, 40)
RED = (222, 64, 64)
INK = (44, 52, 66)  # outlines
PAPER = (250, 251, 252)
GREY = (150, 160, 175)

# ---------------------------------------------------------------------------------------------
# Bitmap fonts: '#' is an inked cell.

BIG = {
    "T": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#.."],
    "I": ["#####", "..#..", "..#..", "..#..", "..#..", "..#..", "#####"],
    "L": ["#....", "#....", "#....", "#....", "#....", "#....", "#####"],
    "V": ["#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#.."],
    "E": ["#####", "#....", "#....", "####.", "#....", "#....", "#####"],
    "X": ["#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#"],
}

# Seven rows down to the baseline, two below it for descenders.
SMALL = {
    "a": [".....", ".....", ".###.", "....#", ".####", "#...#", ".####", ".....", "....."],
    "b": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "####.", ".....", "....."],
    "c": [".....", ".....", ".###.", "#....", "#....", "#....", ".###.", ".....", "....."],
    "e": [".....", ".....", ".###.", "#...#", "#####", "#....", ".###.", ".....", "....."],
    "g": [".....", ".....", ".####", "#...#", "#...#", "#...#", ".####", "....#", ".###."],
    "h": ["#....", "#....", "####.", "#...#", "#...#", "#...#", "#...#", ".....", "....."],
    "i": ["..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###.", ".....", "....."],
    "k": ["#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#.", ".....", "....."],
    "l": [".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.", ".....", "....."],
    "o": [".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###.", ".....", "....."],
    "p": [".....", ".....", "####.", "#...#", "#...#", "#...#", "####.", "#....", "#...."],
    "r": [".....", ".....", "#.##.", "##..#", "#....", "#....", "#....", ".....", "....."],
    "s": [".....", ".....", ".####", "#....", ".###.", "....#", "####.", ".....", "....."],
    "t": [".....", ".#...", "####.", ".#...", ".#...", ".#..#", "..##.", ".....", "....."],
    "u": [".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#", ".....", "....."],
    ",": [".....", ".....", ".....", ".....", ".....", ".##..", ".##..", "..#..", ".#..."],
    " ": ["...", "...", "...", "...", "...", "...", "...", "...", "..."],
}


def text_width(font, text, scale, spacing):
    return sum(len(font[ch][0]) * scale for ch in text) + spacing * (len(text) - 1)


def draw_small_text(canvas, text, x, y, colour, alpha=1.0):
    for ch in text:
        glyph = SMALL[ch]
        for row, line in enumerate(glyph):
            for col, cell in enumerate(line):
                if cell == "#":
                    canvas.fill(box(x + col, y + row, x + col + 1, y + row + 1), colour, alpha)
        x += len(glyph[0]) + 1


# ---------------------------------------------------------------------------------------------
# The splash: a dusk landscape cut into tiles that are nearly back together, and the name.

SPLASH_W, SPLASH_H = 256, 317


def landscape(w, h):
    pic = Canvas(w, h, (0, 0, 0, 255))
    horizon = round(h * 0.56)
    sky_top, sky_low = (22, 30, 74), (250, 156, 98)
    pic.fill(box(0, 0, w, horizon + 1),
             lambda x, y: mix(sky_top, sky_low, clamp(y / horizon) ** 1.8))
    # Stars from a fixed linear congruential sequence, so every run draws the same sky.
    seed = 7
    for _ in range(34):
        seed = (seed * 1103515245 + 12345) % 2 ** 31
        sx, sy = seed % w, (seed >> 8) % int(horizon * 0.55)
        pic.fill(box(sx, sy, sx + 1, sy + 1), (255, 250, 235), 0.35 + (seed >> 16) % 50 / 100.0)
    # The sun sits where four tiles meet, so the tiles visibly belong together.
    sun_x, sun_y = w * 2 / 3, h / 3
    pic.fill(circle(sun_x, sun_y, 36), (255, 196, 120), 0.25, soft=22)
    pic.fill(circle(sun_x, sun_y, 15), (255, 228, 156))
    far = [(0, horizon - 20), (20, horizon - 36), (40, horizon - 26), (68, horizon - 50),
           (96, horizon - 26), (114, horizon - 18), (128, horizon - 9), (146, horizon - 20),
           (170, horizon - 40), (w, horizon - 24), (w, horizon + 1), (0, horizon + 1)]
    pic.fill(polygon(far), (126, 86, 136))
    near = [(0, horizon - 8), (28, horizon - 18), (56, horizon - 6), (88, horizon - 14),
            (120, horizon + 1), (0, horizon + 1)]
    pic.fill(polygon(near), (66, 52, 100))
    water_top, water_low = (104, 86, 132), (22, 30, 62)
    pic.fill(box(0, horizon, w, h),
             lambda x, y: mix(water_top, water_low, clamp((y - horizon) / (h - horizon)) ** 0.8))
    for k in range(8):
        yy = horizon + 3 + k * 6
        half = 17 - k * 1.7
        pic.fill(box(sun_x - half, yy, sun_x + half, yy + 2, 1), (255, 210, 146), 0.8 - k * 0.08)
    shore = [(0, h - 30), (22, h - 34), (52, h - 24), (80, h - 10), (92, h), (0, h)]
    pic.fill(polygon(shore), (16, 20, 36))
    return pic


def draw_splash():
    c = Canvas(SPLASH_W, SPLASH_H, (0, 0, 0, 255))
    top, bottom = (30, 36, 52), (12, 14, 20)
    c.fill(box(0, 0, SPLASH_W, SPLASH_H),
           lambda x, y: mix(top, bottom, y / SPLASH_H))
    # A faint grid of dots, as if the whole backdrop were a board of tiles.
    for y in range(8, SPLASH_H, 16):
        for x in range(8, SPLASH_W, 16):
            c.fill(box(x, y, x + 1, y + 1), (255, 255, 255), 0.05)

    cols, rows, tw, th, gap = 3, 3, 64, 44, 5
    pic = landscape(cols * tw, rows * th)
    x0 = (SPLASH_W - (cols * tw + (cols - 1) * gap)) // 2
    y0 = 26
    c.fill(box(x0 - 10, y0 - 10, x0 + cols * tw + (cols - 1) * gap + 10,
               y0 + rows * th + (rows - 1) * gap + 10, 12), (120, 150, 220), 0.10, soft=24)
    loose = (cols - 1, rows - 1)
    loose_shift = (10, 12)
    for row in range(rows):
        for col in range(cols):
            x, y = x0 + col * (tw + gap), y0 + row * (th + gap)
            if (col, row) == loose:
                # Where the last tile belongs: a dashed slot.
                for k in range(0, tw, 6):
                    c.fill(box(x + k, y, x + min(k + 3, tw), y + 1), (255, 255, 255), 0.35)
                    c.fill(box(x + k, y + th - 1, x + min(k + 3, tw), y + th), (255, 255, 255),
                           0.35)
                for k in range(0, th, 6):
                    c.fill(box(x, y + k, x + 1, y + min(k + 3, th)), (255, 255, 255), 0.35)
                    c.fill(box(x + tw - 1, y + k, x + tw, y + min(k + 3, th)), (255, 255, 255),
                           0.35)
                continue
            c.fill(box(x + 1, y + 3, x + tw + 1, y + th + 3, 2), (0, 0, 0), 0.55, soft=5)
            c.blit(pic, x, y, col * tw, row * th, tw, th)
            c.fill(box(x, y, x + tw, y + th) - box(x + 1, y + 1, x + tw - 1, y + th - 1),
                   (255, 255, 255), 0.16)
    # The loose tile, lifted: a bigger shadow and a brighter edge.
    col, row = loose
    x = x0 + col * (tw + gap) + loose_shift[0]
    y = y0 + row * (th + gap) + loose_shift[1]
    c.fill(box(x + 3, y + 6, x + tw + 3, y + th + 6, 3), (0, 0, 0), 0.6, soft=9)
    c.blit(pic, x, y, col * tw, row * th, tw, th)
    c.fill(box(x, y, x + tw, y + th) - box(x + 1, y + 1, x + tw - 1, y + th - 1),
           (255, 255, 255), 0.45)
    # A small arrow from the loose tile back to its slot.
    ax, ay = x - 5, y + th + 2
    c.fill(segment(ax, ay, ax - 7, ay - 7, 2.2), (255, 255, 255), 0.7)
    c.fill(polygon([(ax - 10, ay - 10), (ax - 3, ay - 9), (ax - 9, ay - 3)]), (255, 255, 255),
           0.7)

    # The name, each cell of the pixel letters a small tile.
    scale, spacing = 6, 6
    width = text_width(BIG, "TILVEX", scale, spacing)
    tx, ty = (SPLASH_W - width) // 2, 212
    colours = [BLUE, GREEN, AMBER, RED, BLUE, GREEN]
    for n, ch in enumerate("TILVEX"):
        glyph = BIG[ch]
        base = colours[n]
        for r, line in enumerate(glyph):
            for k, cell in enumerate(line):
                if cell != "#":
                    continue
                cx, cy = tx + k * scale, ty + r * scale
                cell_box = box(cx, cy, cx + scale - 1, cy + scale - 1, 1.2)
                c.fill(cell_box.moved(0, 2), (0, 0, 0), 0.45, soft=2)
                c.fill(cell_box, lambda px, py, b=base, top=cy: shade(b, 1.25 - (py - top) / 12))
                c.fill(box(cx + 1, cy, cx + scale - 2, cy + 1), (255, 255, 255), 0.35)
        tx += len(glyph[0]) * scale + spacing

    line = "tiles, put back together"
    lw = text_width(SMALL, line, 1, 1)
    ly = 268
    draw_small_text(c, line, (SPLASH_W - lw) // 2, ly, (200, 208, 222))
    rule_w = 36
    for side in (-1, 1):
        sx = SPLASH_W // 2 + side * (lw // 2 + 8) - (rule_w if side < 0 else 0)
        c.fill(box(sx, ly + 4, sx + rule_w, ly + 5), (200, 208, 222), 0.35)
    # Four tiles of the palette as a footer mark.
    fx = SPLASH_W // 2 - 17
    for n, colour in enumerate((BLUE, GREEN, AMBER, RED)):
        c.fill(box(fx + n * 9, 295, fx + n * 9 + 7, 302, 1.5), colour, 0.9)
    return c


# ---------------------------------------------------------------------------------------------
# Application icon: a 2x2 grid of tiles with the last one not yet in place.

ICON_LAYOUT = {  # size: (origin, tile, gap, offset, corner radius, edge width)
    16: (1, 6, 1, 2, 1.0, 1),
    32: (2, 12, 2, 3, 2.0, 1),
    48: (3, 18, 3, 4, 3.0, 2),
    256: (16, 96, 12, 20, 14.0, 5),
}


def draw_app_icon(size):
    origin, tile, gap, offset, radius, edge = ICON_LAYOUT[size]
    c = Canvas(size, size)
    tiles = [(0, 0, BLUE), (1, 0, GREEN), (0, 1, AMBER), (1, 1, RED)]
    for col, row, colour in tiles:
        x = origin + col * (tile + gap)
        y = origin + row * (tile + gap)
        if (col, row) == (1, 1):
            if size >= 32:
                # The empty place the loose tile belongs to.
                c.fill(box(x, y, x + tile, y + tile, radius) -
                       box(x + edge, y + edge, x + tile - edge, y + tile - edge, radius - edge),
                       INK, 0.45)
            x += offset
            y += offset
            if size >= 32:
                c.fill(box(x, y + edge, x + tile, y + tile + edge, radius), (0, 0, 0), 0.35,
                       soft=edge * 2)
        outer = box(x, y, x + tile, y + tile, radius)
        inner = box(x + edge, y + edge, x + tile - edge, y + tile - edge, max(0.0, radius - edge))
        c.fill(outer, shade(colour, 0.62))
        c.fill(inner, lambda px, py, base=colour, top=y: shade(
            base, 1.18 - 0.3 * (py - top) / tile))
        if size >= 48:
            c.fill(box(x + 2 * edge, y + 2 * edge, x + tile - 2 * edge, y + 3 * edge, edge),
                   (255, 255, 255), 0.35)
    return c


# ---------------------------------------------------------------------------------------------
# Toolbar icons, designed on a 16 x 16 grid and drawn at any integer scale.


class Icon:
    def __init__(self, scale):
        self.s = scale
        self.c = Canvas(16 * scale, 16 * scale)

    def box(self, x0, y0, x1, y1, radius=0.0):
        s = self.s
        return box(x0 * s, y0 * s, x1 * s, y1 * s, radius * s)

    def poly(self, pts):
        return polygon([(x * self.s, y * self.s) for x, y in pts])

    def seg(self, ax, ay, bx, by, width):
        s = self.s
        return segment(ax * s, ay * s, bx * s, by * s, width * s)

    def outlined(self, shape, colour, line=None):
        """A one-pixel dark edge (at any scale) around a filled shape."""
        line = line or shade(colour, 0.6)
        self.c.fill(shape, line)
        self.c.fill(shape.grow(-self.s), colour)

    def tile(self, x0, y0, x1, y1, colour=BLUE):
        shape = self.box(x0, y0, x1, y1, 1.0)
        self.outlined(shape, colour)
        # A lighter top edge makes a tile read as a raised square even at 16 px.
        self.c.fill(self.box(x0 + 1, y0 + 1, x1 - 1, y0 + 2), (255, 255, 255), 0.3)

    def mark(self, shape, colour):
        """A bold mark over other drawing, set apart by a white halo."""
        self.c.fill(shape.grow(self.s), (255, 255, 255))
        self.c.fill(shape, colour)


def icon_new(i):
    page = i.poly([(3, 1), (10, 1), (14, 5), (14, 15), (3, 15)])
    i.outlined(page, PAPER, INK)
    i.c.fill(i.poly([(10, 1), (10, 5), (14, 5)]), INK)
    i.c.fill(i.poly([(10, 2.3), (10, 5), (12.7, 5)]), (214, 220, 230))
    for y in (8, 10, 12):
        i.c.fill(i.box(5, y, 12, y + 1), GREY, 0.8)


def icon_open(i):
    back = i.box(1, 3, 7, 6, 1) | i.box(1, 4, 14, 14, 1)
    i.outlined(back, shade(AMBER, 0.85), shade(AMBER, 0.5))
    i.c.fill(i.box(2, 6, 13, 8), PAPER)
    flap = i.poly([(3, 7), (16, 7), (13.5, 14), (0.5, 14)])
    i.outlined(flap, AMBER, shade(AMBER, 0.5))


def icon_save(i):
    body = i.poly([(1, 1), (13, 1), (15, 3), (15, 15), (1, 15)])
    i.outlined(body, BLUE)
    i.outlined(i.box(4, 1, 12, 6), (214, 220, 230), INK)
    i.c.fill(i.box(9, 2, 11, 5), INK)
    i.outlined(i.box(3, 9, 13, 15), PAPER, INK)
    for y in (11, 13):
        i.c.fill(i.box(5, y, 11, y + 1), GREY, 0.8)


def icon_delete_selected(i):
    i.tile(1, 1, 13, 13)
    i.mark(i.seg(8, 8, 13.5, 13.5, 2.2) | i.seg(13.5, 8, 8, 13.5, 2.2), RED)


def icon_delete_back(i):
    # The tile before the selected one goes: a backspace key in front of a tile.
    i.tile(10, 2, 16, 14)
    key = i.poly([(0, 8), (4, 3), (12, 3), (12, 13), (4, 13)])
    i.c.fill(key.grow(i.s), (255, 255, 255))
    i.c.fill(key, RED)
    # Through pixel centres, so the cross stays crisp at 16 px.
    i.c.fill(i.seg(5.5, 5.5, 10.5, 10.5, 1.5) | i.seg(10.5, 5.5, 5.5, 10.5, 1.5), (255, 255, 255))


def icon_make_first(i):
    i.tile(6, 9, 11, 15, GREY)
    i.tile(11, 9, 16, 15, GREY)
    i.tile(0, 8, 6, 15, AMBER)
    i.c.fill(i.seg(14, 4, 5, 4, 2), BLUE)
    i.c.fill(i.poly([(1.5, 4), (6, 0.5), (6, 7.5)]), BLUE)


def icon_start_auto_attach(i):
    for k in range(3):
        i.tile(k * 5, 1, k * 5 + 5, 6, (BLUE, GREEN, AMBER)[k])
    play = i.poly([(5, 7.5), (15, 11.75), (5, 16)])
    i.c.fill(play.grow(0.5 * i.s), shade(GREEN, 0.6))
    i.c.fill(play.grow(-0.5 * i.s), GREEN)


def icon_continue_attaching(i):
    i.tile(1, 1, 8, 8, BLUE)
    i.tile(8, 1, 15, 8, GREEN)
    i.tile(1, 8, 8, 15, AMBER)
    i.c.fill(i.box(9, 9, 15, 15, 1) - i.box(10, 10, 14, 14, 0.5), GREY, 0.7)
    i.mark(i.seg(12, 8.5, 12, 15.5, 2.2) | i.seg(8.5, 12, 15.5, 12, 2.2), GREEN)


def icon_assemble_automatically(i):
    # A picture whose tiles have found their places by themselves: a sparkle on a whole grid.
    for col, row, colour in ((0, 0, BLUE), (1, 0, GREEN), (0, 1, AMBER), (1, 1, RED)):
        x, y = 1 + col * 6, 1 + row * 6
        i.tile(x, y, x + 6, y + 6, colour)
    star = i.poly([(12, 7), (13, 10), (16, 11), (13, 12), (12, 15), (11, 12), (8, 11), (11, 10)])
    i.mark(star, AMBER)


def icon_detach_all(i):
    for col, row, colour in ((0, 0, BLUE), (1, 0, GREEN), (0, 1, AMBER), (1, 1, RED)):
        x, y = col * 10, row * 10
        i.tile(x, y, x + 6, y + 6, colour)


TOOLBAR = {
    "new": icon_new,
    "open": icon_open,
    "save": icon_save,
    "delete-selected": icon_delete_selected,
    "delete-back": icon_delete_back,
    "make-first": icon_make_first,
    "start-auto-attach": icon_start_auto_attach,
    "continue-attaching": icon_continue_attaching,
    "assemble-automatically": icon_assemble_automatically,
    "detach-all": icon_detach_all,
}


def draw_toolbar_icon(name, scale):
    icon = Icon(scale)
    TOOLBAR[name](icon)
    return icon.c


# ---------------------------------------------------------------------------------------------


def pictures():
    """(relative path, PNG bytes) for every picture."""
    yield "splash.png", draw_splash().png(alpha=False)
    yield "tilvex.png", draw_app_icon(48).png()
    for size in (16, 32, 256):
        yield f"tilvex-{size}.png", draw_app_icon(size).png()
    for name in TOOLBAR:
        yield f"toolbar/{name}.png", draw_toolbar_icon(name, 1).png()
        yield f"toolbar/{name}@2x.png", draw_toolbar_icon(name, 2).png()


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--out", default=os.path.join(here, "..", "res"))
    parser.add_argument("--check", action="store_true", help="compare with --out, write nothing")
    args = parser.parse_args()
    stale = []
    for rel, data in pictures():
        path = os.path.join(args.out, rel)
        if args.check:
            try:
                with open(path, "rb") as f:
                    if f.read() != data:
                        stale.append(rel)
            except OSError:
                stale.append(rel)
            continue
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        print(f"wrote {os.path.relpath(path)}")
    if stale:
        print("out of date: " + ", ".join(stale), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
