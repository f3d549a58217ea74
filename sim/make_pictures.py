#!/usr/bin/env python3
"""Draws the offer pictures that the simulator serves under /pic/ and writes each
as PNG and as baseline JPEG into platformsim/pictures/.

    python3 sim/make_pictures.py [--out DIR] [--quality Q]

A one-off: the pictures are kept in the repository, and the simulator only reads
them. Python 3 standard library only: a small scanline rasteriser (anti-aliased
polygons, ellipses, strokes), a PNG writer (zlib) and a baseline JPEG encoder
(4:2:0, Huffman tables made for each picture). The same drawings come out the same
on every run.
"""

import argparse
import math
import os
import struct
import zlib

SIZE = 300
SUBROWS = 4  # vertical samples per pixel row; horizontal coverage is exact


# --------------------------------------------------------------------------
# Shapes: each gives its bounding box and, for a horizontal line, the inside
# intervals (x0, x1), sorted and disjoint.
# --------------------------------------------------------------------------

def merge(intervals):
    intervals.sort()
    merged = []
    for x0, x1 in intervals:
        if merged and x0 <= merged[-1][1]:
            if x1 > merged[-1][1]:
                merged[-1] = (merged[-1][0], x1)
        else:
            merged.append((x0, x1))
    return merged


class Poly:
    """One or more closed contours, even-odd filled (a contour inside another makes a hole)."""

    def __init__(self, *contours):
        self.edges = []
        xs, ys = [], []
        for contour in contours:
            for i, (x1, y1) in enumerate(contour):
                x2, y2 = contour[(i + 1) % len(contour)]
                xs.append(x1)
                ys.append(y1)
                if y1 != y2:
                    self.edges.append((x1, y1, x2, y2))
        self.box = (min(xs), min(ys), max(xs), max(ys))

    def spans(self, y):
        crossings = []
        for x1, y1, x2, y2 in self.edges:
            if (y1 <= y < y2) or (y2 <= y < y1):
                crossings.append(x1 + (y - y1) * (x2 - x1) / (y2 - y1))
        crossings.sort()
        return [(crossings[i], crossings[i + 1]) for i in range(0, len(crossings) - 1, 2)]


class Ellipse:
    def __init__(self, cx, cy, rx, ry):
        self.cx, self.cy, self.rx, self.ry = cx, cy, rx, ry
        self.box = (cx - rx, cy - ry, cx + rx, cy + ry)

    def spans(self, y):
        d = (y - self.cy) / self.ry
        if abs(d) >= 1:
            return []
        half = self.rx * math.sqrt(1 - d * d)
        return [(self.cx - half, self.cx + half)]


class RoundRect:
    def __init__(self, x0, y0, x1, y1, r):
        self.x0, self.y0, self.x1, self.y1, self.r = x0, y0, x1, y1, min(r, (x1 - x0) / 2, (y1 - y0) / 2)
        self.box = (x0, y0, x1, y1)

    def spans(self, y):
        if not self.y0 <= y < self.y1:
            return []
        r = self.r
        dy = max(self.y0 + r - y, y - (self.y1 - r), 0)
        inset = r - math.sqrt(max(r * r - dy * dy, 0)) if dy > 0 else 0
        return [(self.x0 + inset, self.x1 - inset)]


class Union:
    def __init__(self, *shapes):
        self.shapes = shapes
        boxes = [s.box for s in shapes]
        self.box = (min(b[0] for b in boxes), min(b[1] for b in boxes),
                    max(b[2] for b in boxes), max(b[3] for b in boxes))

    def spans(self, y):
        return merge([span for shape in self.shapes for span in shape.spans(y)])


def ellipse_points(cx, cy, rx, ry, angle=0.0, start=0.0, end=2 * math.pi, n=96):
    cos_a, sin_a = math.cos(angle), math.sin(angle)
    points = []
    for i in range(n + 1 if end - start < 2 * math.pi else n):
        t = start + (end - start) * i / n
        x, y = rx * math.cos(t), ry * math.sin(t)
        points.append((cx + x * cos_a - y * sin_a, cy + x * sin_a + y * cos_a))
    return points


def rotated_ellipse(cx, cy, rx, ry, angle):
    return Poly(ellipse_points(cx, cy, rx, ry, angle))


def ring(cx, cy, rx, ry, inner_rx, inner_ry):
    return Poly(ellipse_points(cx, cy, rx, ry), ellipse_points(cx, cy, inner_rx, inner_ry))


def stroke(points, width, caps=True):
    """A thick line along `points` (a gentle curve), with round caps."""
    half = width / 2
    left, right = [], []
    for i, (x, y) in enumerate(points):
        xa, ya = points[max(i - 1, 0)]
        xb, yb = points[min(i + 1, len(points) - 1)]
        dx, dy = xb - xa, yb - ya
        length = math.hypot(dx, dy) or 1
        nx, ny = -dy / length * half, dx / length * half
        left.append((x + nx, y + ny))
        right.append((x - nx, y - ny))
    body = Poly(left + right[::-1])
    if not caps:
        return body
    return Union(body, Ellipse(points[0][0], points[0][1], half, half),
                 Ellipse(points[-1][0], points[-1][1], half, half))


def wave(x, y0, y1, amplitude, turns=1.5, n=24):
    return [(x + amplitude * math.sin(turns * 2 * math.pi * i / n), y0 + (y1 - y0) * i / n) for i in range(n + 1)]


def heart(cx, cy, size, n=80):
    points = []
    for i in range(n):
        t = 2 * math.pi * i / n
        x = 16 * math.sin(t) ** 3
        y = 13 * math.cos(t) - 5 * math.cos(2 * t) - 2 * math.cos(3 * t) - math.cos(4 * t)
        points.append((cx + x * size / 16, cy - y * size / 16))
    return Poly(points)


def star(cx, cy, outer, inner, points=5):
    return Poly([(cx + (outer if i % 2 == 0 else inner) * math.sin(math.pi * i / points),
                  cy - (outer if i % 2 == 0 else inner) * math.cos(math.pi * i / points)) for i in range(2 * points)])


# --------------------------------------------------------------------------
# Paints: a colour, or a function of the position giving one.
# --------------------------------------------------------------------------

def rgb(hex_text):
    return tuple(int(hex_text[i:i + 2], 16) for i in (1, 3, 5))


def tint(color, f):
    """f > 1 lightens towards white, f < 1 darkens."""
    if f >= 1:
        return tuple(c + (255 - c) * min(f - 1, 1) for c in color)
    return tuple(c * max(f, 0) for c in color)


def cylinder(color, x0, x1, light=0.45, dark=0.35):
    """Shading across a round body: a highlight left of centre, darker edges."""
    def paint(x, y):
        t = (x - x0) / (x1 - x0)
        f = 1 + light * math.exp(-((t - 0.3) / 0.1) ** 2) - dark * (abs(t - 0.5) * 2) ** 3
        return tint(color, f)
    return paint


def vertical(top, bottom, y0, y1):
    def paint(x, y):
        t = min(max((y - y0) / (y1 - y0), 0), 1)
        return tuple(a + (b - a) * t for a, b in zip(top, bottom))
    return paint


def diagonal(color, x0, y0, x1, y1, spread=0.25):
    def paint(x, y):
        t = ((x - x0) * (x1 - x0) + (y - y0) * (y1 - y0)) / ((x1 - x0) ** 2 + (y1 - y0) ** 2)
        return tint(color, 1 + spread * (0.5 - min(max(t, 0), 1)))
    return paint


class Canvas:
    def __init__(self, background):
        paint = background if callable(background) else (lambda x, y: background)
        self.rows = []
        for y in range(SIZE):
            row = []
            for x in range(SIZE):
                row.extend(paint(x + 0.5, y + 0.5))
            self.rows.append(row)

    def fill(self, shape, paint, alpha=1.0):
        x0, y0, x1, y1 = shape.box
        first, last = max(int(math.floor(y0)), 0), min(int(math.ceil(y1)), SIZE - 1)
        left, right = max(int(math.floor(x0)), 0), min(int(math.ceil(x1)), SIZE - 1)
        solid = None if callable(paint) else paint
        share = 1.0 / SUBROWS
        for y in range(first, last + 1):
            coverage = [0.0] * (right - left + 2)
            for k in range(SUBROWS):
                for a, b in shape.spans(y + (k + 0.5) * share):
                    a, b = max(a, left), min(b, right + 1)
                    if b <= a:
                        continue
                    i, j = int(a), int(b)
                    if i == j:
                        coverage[i - left] += (b - a) * share
                        continue
                    coverage[i - left] += (i + 1 - a) * share
                    for m in range(i + 1 - left, j - left):
                        coverage[m] += share
                    if j <= right:
                        coverage[j - left] += (b - j) * share
            row = self.rows[y]
            for m, c in enumerate(coverage):
                if c <= 0.0005:
                    continue
                x = left + m
                if x >= SIZE:
                    break
                a = min(c, 1.0) * alpha
                color = solid or paint(x + 0.5, y + 0.5)
                p = 3 * x
                row[p] += (color[0] - row[p]) * a
                row[p + 1] += (color[1] - row[p + 1]) * a
                row[p + 2] += (color[2] - row[p + 2]) * a

    def shadow(self, cx, cy, rx, ry, strength=0.22):
        for step in range(8):
            f = 1 - step / 8
            self.fill(Ellipse(cx, cy, rx * (0.55 + 0.45 * f), ry * (0.55 + 0.45 * f)), (60, 50, 40),
                      strength / 8)

    def pixels(self):
        """Rows of bytes, R G B per pixel."""
        return [bytes(min(max(int(v + 0.5), 0), 255) for v in row) for row in self.rows]


def backdrop(top, bottom):
    return vertical(rgb(top), rgb(bottom), 0, SIZE)


# --------------------------------------------------------------------------
# The drawings
# --------------------------------------------------------------------------

def serum_bottle():
    c = Canvas(backdrop("#fdf1f3", "#f3dde2"))
    c.shadow(150, 252, 62, 9)
    pink, gold, white = rgb("#eea4b6"), rgb("#d8b46a"), rgb("#f7f7f7")
    c.fill(RoundRect(108, 112, 192, 254, 16), cylinder(pink, 108, 192))
    c.fill(RoundRect(130, 92, 170, 116, 4), cylinder(gold, 130, 170))
    c.fill(RoundRect(139, 64, 161, 94, 3), cylinder(white, 139, 161))
    c.fill(Poly([(170, 56), (204, 59), (204, 64), (170, 66)]), tint(white, 0.93))
    c.fill(RoundRect(128, 54, 176, 68, 5), cylinder(white, 128, 176, dark=0.2))
    c.fill(RoundRect(120, 160, 180, 218, 3), cylinder(rgb("#fff8f4"), 120, 180, light=0.2, dark=0.15))
    c.fill(RoundRect(120, 167, 180, 170, 0), gold)
    c.fill(RoundRect(120, 208, 180, 211, 0), gold)
    c.fill(Ellipse(150, 189, 11, 11), rgb("#d9577a"))
    c.fill(Ellipse(150, 189, 5, 5), rgb("#fff8f4"))
    return c


def gift_box():
    c = Canvas(backdrop("#eef5fc", "#dbe7f3"))
    c.shadow(160, 248, 95, 10)
    red, gold = rgb("#d64545"), rgb("#f2c14e")
    c.fill(Poly([(80, 142), (200, 142), (200, 246), (80, 246)]), diagonal(red, 80, 142, 200, 246))
    c.fill(Poly([(200, 142), (236, 120), (236, 224), (200, 246)]), tint(red, 0.72))
    c.fill(Poly([(80, 142), (116, 120), (236, 120), (200, 142)]), tint(red, 1.18))
    # Two ribbons cross on the lid: one runs down the front, the other down the side.
    c.fill(Poly([(132, 142), (148, 142), (148, 246), (132, 246)]), gold)
    c.fill(Poly([(213.7, 133.6), (222.3, 128.4), (222.3, 232.4), (213.7, 237.6)]), tint(gold, 0.8))
    c.fill(Poly([(132, 142), (148, 142), (184, 120), (168, 120)]), tint(gold, 1.1))
    c.fill(Poly([(93.7, 133.6), (213.7, 133.6), (222.3, 128.4), (102.3, 128.4)]), tint(gold, 1.1))
    c.fill(rotated_ellipse(139, 113, 25, 13, -0.45), gold)
    c.fill(rotated_ellipse(178, 113, 25, 13, 0.45), gold)
    c.fill(rotated_ellipse(141, 114, 13, 5, -0.45), tint(gold, 0.7))
    c.fill(rotated_ellipse(176, 114, 13, 5, 0.45), tint(gold, 0.7))
    c.fill(Poly([(152, 124), (146, 150), (154, 150), (158, 127)]), tint(gold, 0.9))
    c.fill(Poly([(164, 124), (172, 150), (180, 148), (168, 123)]), tint(gold, 0.9))
    c.fill(Ellipse(158, 122, 10, 8), tint(gold, 0.85))
    return c


def coffee_mug():
    c = Canvas(backdrop("#eefaf4", "#d9efe4"))
    c.shadow(150, 240, 75, 9)
    blue = rgb("#3f87c6")
    c.fill(ring(196, 176, 32, 36, 19, 23), cylinder(blue, 164, 228, light=0.3))
    c.fill(Union(Poly([(95, 122), (195, 122), (195, 205), (95, 205)]), RoundRect(95, 160, 195, 240, 18)),
           cylinder(blue, 95, 195))
    c.fill(Ellipse(145, 122, 50, 12), tint(blue, 1.25))
    c.fill(Ellipse(145, 123, 44, 9), rgb("#5b3a22"))
    c.fill(Ellipse(138, 121, 20, 3), rgb("#7a5535"))
    c.fill(heart(140, 180, 20), rgb("#ffffff"))
    for x, shift in ((125, 0), (145, 6), (165, 0)):
        c.fill(stroke(wave(x, 60 + shift, 105, 5), 5), rgb("#ffffff"), 0.75)
    return c


def sneaker():
    c = Canvas(backdrop("#fff4ec", "#f6e0d0"))
    c.shadow(152, 240, 100, 8)
    orange, dark = rgb("#f0773a"), rgb("#333333")
    upper = Poly([(60, 216), (56, 176), (66, 146), (84, 136), (104, 140), (122, 152), (148, 166), (186, 176),
                  (222, 186), (244, 198), (252, 214)])
    c.fill(upper, diagonal(orange, 60, 136, 250, 216, 0.35))
    c.fill(Poly([(198, 180), (222, 186), (244, 198), (252, 214), (200, 214), (190, 196)]), tint(orange, 1.25))
    c.fill(rotated_ellipse(94, 146, 22, 5, 0.25), rgb("#5a4640"))
    c.fill(Poly([(56, 176), (58, 150), (66, 146), (64, 180)]), dark)
    c.fill(Poly([(60, 214), (62, 186), (92, 188), (104, 214)]), tint(orange, 0.85))
    c.fill(stroke([(96, 204), (130, 196), (170, 190), (212, 194)], 10), rgb("#ffffff"))
    for i in range(5):
        x = 118 + i * 15
        c.fill(Ellipse(x - 2, 150 + i * 4, 2.5, 2.5), dark)
        c.fill(stroke([(x, 152 + i * 4), (x + 14, 168 + i * 3)], 4), rgb("#fafafa"))
    c.fill(Poly([(50, 214), (252, 212), (258, 222), (252, 236), (60, 238), (48, 228)]), rgb("#fbfbfb"))
    c.fill(Poly([(50, 230), (256, 229), (252, 236), (60, 238)]), rgb("#b8b8b8"))
    return c


def lipstick():
    c = Canvas(backdrop("#f7f1fb", "#e7dcf1"))
    c.shadow(165, 252, 85, 8)
    gold, red, black = rgb("#c9a24e"), rgb("#c0184f"), rgb("#2a2a2a")
    c.fill(Union(Poly([(130, 126), (170, 126), (170, 92), (130, 72)]), rotated_ellipse(150, 82, 22.36, 6, 0.4636)),
           cylinder(red, 130, 170))
    c.fill(RoundRect(126, 124, 174, 164, 2), cylinder(tint(gold, 1.15), 126, 174))
    c.fill(RoundRect(120, 162, 180, 254, 6), cylinder(gold, 120, 180))
    c.fill(RoundRect(120, 228, 180, 232, 0), tint(gold, 0.7))
    c.fill(RoundRect(196, 168, 242, 254, 6), cylinder(black, 196, 242, light=0.6))
    c.fill(RoundRect(196, 240, 242, 246, 0), gold)
    return c


def tea_tin():
    c = Canvas(backdrop("#f2f8ee", "#dfecd6"))
    c.shadow(150, 244, 70, 9)
    green, gold, cream = rgb("#2e7d4f"), rgb("#bf9648"), rgb("#f3ead2")
    c.fill(Union(Poly([(100, 112), (200, 112), (200, 238), (100, 238)]), Ellipse(150, 238, 50, 10)),
           cylinder(green, 100, 200))
    c.fill(Union(Poly([(100, 150), (200, 150), (200, 206), (100, 206)]), Ellipse(150, 206, 50, 10)),
           cylinder(cream, 100, 200, light=0.2, dark=0.3))
    c.fill(Ellipse(150, 150, 50, 10), green)
    c.fill(Union(Poly([(96, 98), (204, 98), (204, 124), (96, 124)]), Ellipse(150, 124, 54, 11)),
           cylinder(gold, 96, 204))
    c.fill(Ellipse(150, 98, 54, 11), tint(gold, 1.25))
    c.fill(rotated_ellipse(141, 176, 15, 7, -0.7), rgb("#3f9a5c"))
    c.fill(rotated_ellipse(160, 172, 15, 7, 0.5), rgb("#2e7d4f"))
    c.fill(stroke([(150, 196), (150, 186), (146, 178)], 2.5, caps=False), rgb("#3f6b3f"))
    return c


def headphones():
    c = Canvas(backdrop("#eef2f7", "#d8e0ea"))
    c.shadow(150, 246, 95, 8)
    dark, teal, silver = rgb("#2f2f33"), rgb("#1ea3a3"), rgb("#c8ccd2")
    arc = ellipse_points(150, 160, 82, 92, 0, math.pi * 1.08, math.pi * 1.92, 48)
    c.fill(stroke(arc, 14), diagonal(dark, 60, 70, 240, 160, 0.5))
    c.fill(stroke(ellipse_points(150, 160, 82, 92, 0, math.pi * 1.2, math.pi * 1.8, 40), 5, caps=False),
           tint(dark, 1.5))
    for x in (74, 210):
        c.fill(RoundRect(x, 150, x + 16, 172, 3), cylinder(silver, x, x + 16))
    c.fill(RoundRect(56, 166, 100, 236, 18), cylinder(dark, 56, 100, light=0.5))
    c.fill(RoundRect(200, 166, 244, 236, 18), cylinder(dark, 200, 244, light=0.5))
    c.fill(Ellipse(64, 201, 10, 28), cylinder(teal, 54, 74))
    c.fill(Ellipse(236, 201, 10, 28), cylinder(teal, 226, 246))
    return c


def t_shirt():
    c = Canvas(backdrop("#fffbea", "#f5ecc8"))
    c.shadow(150, 250, 80, 7)
    navy, yellow = rgb("#2f4f8f"), rgb("#f5c542")
    collar = ellipse_points(150, 66, 24, 18, 0, 0, math.pi, 24)
    body = [(100, 70), (126, 62)] + collar[::-1] + [(174, 62), (200, 70), (248, 106), (226, 144), (204, 130),
                                                   (206, 248), (94, 248), (96, 130), (74, 144), (52, 106)]
    c.fill(Poly(body), diagonal(navy, 52, 62, 248, 248, 0.3))
    c.fill(stroke(collar, 6, caps=False), tint(navy, 1.35))
    c.fill(stroke([(96, 132), (110, 140)], 3, caps=False), tint(navy, 0.8))
    c.fill(star(150, 160, 30, 13), yellow)
    c.fill(stroke([(110, 238), (190, 238)], 2, caps=False), tint(navy, 0.8))
    return c


DRAWINGS = [("serum", serum_bottle), ("giftbox", gift_box), ("mug", coffee_mug), ("sneaker", sneaker),
            ("lipstick", lipstick), ("teatin", tea_tin), ("headphones", headphones), ("tshirt", t_shirt)]


# --------------------------------------------------------------------------
# PNG (colour type 2, 8 bits per sample, the smallest filter per row)
# --------------------------------------------------------------------------

def png_chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def paeth(a, b, c):
    p = a + b - c
    pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
    if pa <= pb and pa <= pc:
        return a
    return b if pb <= pc else c


def png_filtered(row, previous):
    n = len(row)
    left = bytes(3) + row[:-3]
    up = previous
    upleft = bytes(3) + previous[:-3]
    candidates = [
        bytes([0]) + row,
        bytes([1]) + bytes((row[i] - left[i]) & 255 for i in range(n)),
        bytes([2]) + bytes((row[i] - up[i]) & 255 for i in range(n)),
        bytes([3]) + bytes((row[i] - ((left[i] + up[i]) >> 1)) & 255 for i in range(n)),
        bytes([4]) + bytes((row[i] - paeth(left[i], up[i], upleft[i])) & 255 for i in range(n)),
    ]
    return min(candidates, key=lambda c: sum(v if v < 128 else 256 - v for v in c[1:]))


def write_png(rows):
    previous = bytes(len(rows[0]))
    raw = bytearray()
    for row in rows:
        raw += png_filtered(row, previous)
        previous = row
    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", header) + png_chunk(b"IDAT", zlib.compress(bytes(raw), 9))
            + png_chunk(b"IEND", b""))


# --------------------------------------------------------------------------
# Baseline JPEG: YCbCr 4:2:0, the usual quantisation tables scaled by quality,
# Huffman tables built from the picture's own symbol counts.
# --------------------------------------------------------------------------

LUMA_QUANT = [16, 11, 10, 16, 24, 40, 51, 61, 12, 12, 14, 19, 26, 58, 60, 55,
              14, 13, 16, 24, 40, 57, 69, 56, 14, 17, 22, 29, 51, 87, 80, 62,
              18, 22, 37, 56, 68, 109, 103, 77, 24, 35, 55, 64, 81, 104, 113, 92,
              49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98, 112, 100, 103, 99]
CHROMA_QUANT = [17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99,
                24, 26, 56, 99, 99, 99, 99, 99, 47, 66, 99, 99, 99, 99, 99, 99] + [99] * 32


def zigzag_order():
    order = []
    for s in range(15):
        rows = range(max(0, s - 7), min(s, 7) + 1)
        for r in (reversed(rows) if s % 2 == 0 else rows):
            order.append(r * 8 + (s - r))
    return order


ZIGZAG = zigzag_order()
DCT = [[(math.sqrt(0.5) if u == 0 else 1.0) / 2 * math.cos((2 * x + 1) * u * math.pi / 16) for x in range(8)]
       for u in range(8)]


def scaled_table(base, quality):
    scale = 5000 // quality if quality < 50 else 200 - 2 * quality
    return [min(max((q * scale + 50) // 100, 1), 255) for q in base]


def fdct(block):
    """8x8 samples (row-major, level-shifted) to coefficients, row-major."""
    rows = [[sum(DCT[u][x] * block[y * 8 + x] for x in range(8)) for u in range(8)] for y in range(8)]
    return [sum(DCT[v][y] * rows[y][u] for y in range(8)) for v in range(8) for u in range(8)]


def planes(rows):
    """Y, Cb, Cr planes padded to whole 16x16 units (edges repeated); chroma halved both ways."""
    padded = (SIZE + 15) // 16 * 16
    y_plane, cb_full, cr_full = [], [], []
    for yy in range(padded):
        row = rows[min(yy, SIZE - 1)]
        ys, cbs, crs = [], [], []
        for xx in range(padded):
            p = 3 * min(xx, SIZE - 1)
            r, g, b = row[p], row[p + 1], row[p + 2]
            ys.append(0.299 * r + 0.587 * g + 0.114 * b)
            cbs.append(-0.168736 * r - 0.331264 * g + 0.5 * b + 128)
            crs.append(0.5 * r - 0.418688 * g - 0.081312 * b + 128)
        y_plane.append(ys)
        cb_full.append(cbs)
        cr_full.append(crs)

    def halve(full):
        return [[(full[2 * y][2 * x] + full[2 * y][2 * x + 1] + full[2 * y + 1][2 * x] + full[2 * y + 1][2 * x + 1])
                 / 4 for x in range(padded // 2)] for y in range(padded // 2)]
    return y_plane, halve(cb_full), halve(cr_full), padded


def quantised_block(plane, bx, by, table):
    block = [plane[by + y][bx + x] - 128 for y in range(8) for x in range(8)]
    coefficients = fdct(block)
    return [int(round(coefficients[ZIGZAG[k]] / table[ZIGZAG[k]])) for k in range(64)]


def magnitude(value):
    size = abs(value).bit_length()
    return size, (value if value >= 0 else value + (1 << size) - 1)


def block_symbols(block, previous_dc):
    """(symbol, size, bits) of one block: the DC difference, then AC run/size pairs."""
    size, bits = magnitude(block[0] - previous_dc)
    out = [(0, size, size, bits)]
    run = 0
    for value in block[1:]:
        if value == 0:
            run += 1
            continue
        while run > 15:
            out.append((1, 0xF0, 0, 0))
            run -= 16
        size, bits = magnitude(value)
        out.append((1, (run << 4) | size, size, bits))
        run = 0
    if run:
        out.append((1, 0x00, 0, 0))
    return out


def huffman_table(counts):
    """(bits[1..16], values) of a length-limited Huffman code for symbol counts, in the way the
    JPEG standard builds one: a reserved symbol keeps any code from being all ones."""
    frequency = dict(counts)
    frequency[256] = 1
    nodes = [(f, [s]) for s, f in frequency.items()]
    lengths = {s: 0 for s in frequency}
    while len(nodes) > 1:
        nodes.sort(key=lambda node: (node[0], -max(node[1])))
        (fa, sa), (fb, sb) = nodes[0], nodes[1]
        for s in sa + sb:
            lengths[s] += 1
        nodes = [(fa + fb, sa + sb)] + nodes[2:]
    bits = [0] * 33
    for s, length in lengths.items():
        bits[length] += 1
    i = 32
    while i > 16:
        while bits[i] > 0:
            j = i - 2
            while bits[j] == 0:
                j -= 1
            bits[i] -= 2
            bits[i - 1] += 1
            bits[j + 1] += 2
            bits[j] -= 1
        i -= 1
    while bits[i] == 0:
        i -= 1
    bits[i] -= 1  # the reserved symbol's code
    values = sorted((s for s in frequency if s != 256), key=lambda s: (lengths[s], s))
    return bits[1:17], values


def huffman_codes(bits, values):
    codes, code, k = {}, 0, 0
    for length in range(1, 17):
        for _ in range(bits[length - 1]):
            codes[values[k]] = (code, length)
            code += 1
            k += 1
        code <<= 1
    return codes


class BitWriter:
    def __init__(self):
        self.out = bytearray()
        self.buffer, self.count = 0, 0

    def put(self, value, length):
        self.buffer = (self.buffer << length) | (value & ((1 << length) - 1))
        self.count += length
        while self.count >= 8:
            self.count -= 8
            byte = (self.buffer >> self.count) & 255
            self.out.append(byte)
            if byte == 0xFF:
                self.out.append(0)  # stuffing: FF in the data is never a marker
        self.buffer &= (1 << self.count) - 1

    def finish(self):
        if self.count:
            self.put((1 << (8 - self.count)) - 1, 8 - self.count)  # pad with ones
        return bytes(self.out)


def segment(marker, payload):
    return struct.pack(">BBH", 0xFF, marker, len(payload) + 2) + payload


def write_jpeg(rows, quality):
    luma_table, chroma_table = scaled_table(LUMA_QUANT, quality), scaled_table(CHROMA_QUANT, quality)
    y_plane, cb_plane, cr_plane, padded = planes(rows)
    symbols = []  # per block: (table index 0 luma / 1 chroma, its symbols)
    previous = [0, 0, 0]
    for my in range(0, padded, 16):
        for mx in range(0, padded, 16):
            units = [(0, y_plane, mx + dx, my + dy, luma_table) for dy in (0, 8) for dx in (0, 8)]
            units += [(1, cb_plane, mx // 2, my // 2, chroma_table), (2, cr_plane, mx // 2, my // 2, chroma_table)]
            for component, plane, bx, by, table in units:
                block = quantised_block(plane, bx, by, table)
                symbols.append((min(component, 1), block_symbols(block, previous[component])))
                previous[component] = block[0]
    counts = [[{}, {}], [{}, {}]]  # [luma/chroma][dc/ac] -> symbol -> count
    for table, block in symbols:
        for kind, symbol, _, _ in block:
            counts[table][kind][symbol] = counts[table][kind].get(symbol, 0) + 1
    tables = [[huffman_table(counts[t][k]) for k in (0, 1)] for t in (0, 1)]
    codes = [[huffman_codes(*tables[t][k]) for k in (0, 1)] for t in (0, 1)]
    writer = BitWriter()
    for table, block in symbols:
        for kind, symbol, size, bits in block:
            code, length = codes[table][kind][symbol]
            writer.put(code, length)
            if size:
                writer.put(bits, size)
    data = writer.finish()

    out = bytearray(b"\xff\xd8")
    out += segment(0xE0, b"JFIF\x00\x01\x01\x00\x00\x01\x00\x01\x00\x00")
    out += segment(0xDB, bytes([0]) + bytes(luma_table[z] for z in ZIGZAG)
                   + bytes([1]) + bytes(chroma_table[z] for z in ZIGZAG))
    out += segment(0xC0, struct.pack(">BHHB", 8, SIZE, SIZE, 3) + bytes([1, 0x22, 0, 2, 0x11, 1, 3, 0x11, 1]))
    dht = bytearray()
    for t in (0, 1):
        for k in (0, 1):
            bits, values = tables[t][k]
            dht += bytes([(k << 4) | t]) + bytes(bits) + bytes(values)
    out += segment(0xC4, bytes(dht))
    out += segment(0xDA, bytes([3, 1, 0x00, 2, 0x11, 3, 0x11, 0, 63, 0]))
    out += data + b"\xff\xd9"
    return bytes(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                      "platformsim", "pictures"))
    parser.add_argument("--quality", type=int, default=85)
    args = parser.parse_args()
    os.makedirs(args.out, exist_ok=True)
    for number, (name, draw) in enumerate(DRAWINGS, 1):
        rows = draw().pixels()
        for extension, data in (("png", write_png(rows)), ("jpg", write_jpeg(rows, args.quality))):
            path = os.path.join(args.out, "%02d-%s.%s" % (number, name, extension))
            with open(path, "wb") as f:
                f.write(data)
            print("%s %d bytes" % (path, len(data)))


if __name__ == "__main__":
    main()
