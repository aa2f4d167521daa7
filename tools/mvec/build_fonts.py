#!/usr/bin/env python3
"""Builds the game's ".mvec" vector fonts from the stroke glyphs in hershey/.

The source glyphs are centre lines (pen strokes). Each glyph is thickened to a chosen stroke
radius, the boundary of the thickened shape is traced (marching squares over a distance field,
then simplified) and written as closed straight-edge contours; the contours fill with the
even-odd rule, so holes come out right without any polygon union.

Characters that the source files lack (accented Latin-1 letters, punctuation, currency and
letter-like symbols, fractions, Roman numerals) are composed from source glyphs and a few
hand-made strokes below, so that every code point of the font's ranges has a glyph.

Usage (from the repository root):
    python3 tools/mvec/build_fonts.py
writes assets/fonts/default.mvec, assets/fonts/cantonia.mvec and the compiled-in copy of the
default font, kslib/src/core/text/generated/vecfontbuiltin.cpp.

File layout written (little-endian):
    "MVC4", uint16 glyph count, 6 reserved zero bytes;
    18-byte records sorted by code point: uint32 code, int16 xmin, xmax, ymin, ymax, advance,
    uint32 program offset; then the stroke programs. Values are in 1/128 font unit; y grows
    downward with the baseline at 0. Programs use op 4 (move), 2 (fill colour), 5 (edge), 8 (end).
"""

import math
import os
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))

BASELINE = 9.0   # source y of the baseline
CAP_TOP = -12.0  # source y of capital tops
X_TOP = -5.0     # source y of lower-case tops

# The code point ranges every font covers.
RANGES = [(0x20, 0x7E), (0xA1, 0xFF), (0x2C6, 0x2C6), (0x2DC, 0x2DC), (0x200E, 0x2027),
          (0x202A, 0x206F), (0x20A0, 0x20CF), (0x2100, 0x2183), (0xFFFD, 0xFFFD)]


# ----------------------------------------------------------------------------------------------
# Source glyphs
# ----------------------------------------------------------------------------------------------

class Glyph:
    """Centre-line strokes in source units plus the left and right advance bounds."""

    def __init__(self, left, right, strokes):
        self.left = float(left)
        self.right = float(right)
        self.strokes = [[(float(x), float(y)) for x, y in s] for s in strokes]

    def copy(self):
        return Glyph(self.left, self.right, self.strokes)

    def ink(self):
        pts = [p for s in self.strokes for p in s]
        if not pts:
            return None
        return (min(p[0] for p in pts), min(p[1] for p in pts),
                max(p[0] for p in pts), max(p[1] for p in pts))

    def ink_centre_x(self):
        box = self.ink()
        return 0.0 if box is None else (box[0] + box[2]) / 2

    def moved(self, dx, dy):
        return Glyph(self.left + dx, self.right + dx,
                     [[(x + dx, y + dy) for x, y in s] for s in self.strokes])

    def mapped(self, fx, fy):
        return [[(fx(x, y), fy(x, y)) for x, y in s] for s in self.strokes]

    def plus(self, strokes):
        return Glyph(self.left, self.right, self.strokes + strokes)


def read_jhf(path):
    """The 96 glyphs of a source file, for ASCII 32..127 in order."""
    records = []
    current = ""
    with open(path, encoding="ascii") as f:
        for line in f.read().split("\n"):
            if not line:
                continue
            # Long records wrap over several lines; a record holds 2 characters per vertex.
            if current and len(current) - 8 < 2 * int(current[5:8]):
                current += line
            else:
                if current:
                    records.append(current)
                current = line
    if current:
        records.append(current)
    glyphs = []
    for rec in records:
        body = rec[8:]
        left = ord(body[0]) - ord("R")
        right = ord(body[1]) - ord("R")
        strokes = []
        stroke = []
        i = 2
        while i + 1 < len(body):
            pair = body[i:i + 2]
            i += 2
            if pair == " R":
                if stroke:
                    strokes.append(stroke)
                stroke = []
                continue
            stroke.append((ord(pair[0]) - ord("R"), ord(pair[1]) - ord("R")))
        if stroke:
            strokes.append(stroke)
        glyphs.append(Glyph(left, right, strokes))
    if len(glyphs) != 96:
        sys.exit("%s: expected 96 glyphs, found %d" % (path, len(glyphs)))
    return glyphs


class Source:
    def __init__(self, name):
        self.glyphs = read_jhf(os.path.join(HERE, "hershey", name + ".jhf"))
        # The source's capital I is a bare stroke, the same as its small l: a line starting with
        # "Is" or "I" read as starting in lower case. The capital gets serifs at its cap height
        # and its baseline (and so do the letters composed from it).
        capital = self.glyphs[ord("I") - 32]
        x = capital.ink_centre_x()
        self.glyphs[ord("I") - 32] = capital.plus([[(x - 2.0, CAP_TOP), (x + 2.0, CAP_TOP)],
                                                    [(x - 2.0, BASELINE), (x + 2.0, BASELINE)]])

    def __call__(self, ch):
        return self.glyphs[ord(ch) - 32].copy()


# ----------------------------------------------------------------------------------------------
# Composition helpers (all in source units, y down, baseline at 9)
# ----------------------------------------------------------------------------------------------

def circle(cx, cy, r, n=16):
    return [[(cx + r * math.cos(2 * math.pi * k / n), cy + r * math.sin(2 * math.pi * k / n))
             for k in range(n + 1)]]


def dot(x, y):
    return [[(x, y), (x + 0.01, y)]]


ACCENTS = {
    "grave": [[(-1.5, -3.5), (1.5, 0)]],
    "acute": [[(1.5, -3.5), (-1.5, 0)]],
    "circ": [[(-3, 0), (0, -3), (3, 0)]],
    "tilde": [[(-3.5, -0.5), (-2.5, -2), (-1.5, -2.5), (-0.5, -2), (0.5, -1), (1.5, -0.5),
               (2.5, -1), (3.5, -2.5)]],
    "diaer": dot(-2.5, -1) + dot(2.5, -1),
    "ring": circle(0, -2, 2, 12),
    "macron": [[(-3.5, -1), (3.5, -1)]],
}


def accent_strokes(kind, x, y0):
    return [[(x + px, y0 + py) for px, py in s] for s in ACCENTS[kind]]


def accented(g, kind, cap):
    return g.plus(accent_strokes(kind, g.ink_centre_x(), -14.0 if cap else -7.0))


def cedilla(g):
    x = g.ink_centre_x()
    return g.plus([[(x + 0.5, 9), (x + 0.5, 11), (x + 2, 11.5), (x + 2.5, 12.5), (x + 1.5, 13.5),
                    (x - 1.5, 13.5)]])


def slashed(g, x0, y0, x1, y1):
    return g.plus([[(x0, y0), (x1, y1)]])


def turned(g, c):
    """Turned half a circle: x -> -x, y -> c - y."""
    return Glyph(-g.right, -g.left, g.mapped(lambda x, y: -x, lambda x, y: c - y))


def mirrored(g):
    return Glyph(-g.right, -g.left, g.mapped(lambda x, y: -x, lambda x, y: y))


def scaled(g, s, raise_to_cap=False):
    """Scaled about the baseline; raised so capital tops stay at the capital line."""
    dy = (CAP_TOP - (BASELINE + (CAP_TOP - BASELINE) * s)) if raise_to_cap else 0.0
    return Glyph(g.left * s, g.right * s,
                 g.mapped(lambda x, y: x * s, lambda x, y: BASELINE + (y - BASELINE) * s + dy))


def seq(glyphs, gap=0.0):
    """Glyphs set side by side; the result's left bound is 0."""
    pen = 0.0
    strokes = []
    for g in glyphs:
        m = g.moved(pen - g.left, 0)
        strokes += m.strokes
        pen += g.right - g.left + gap
    return Glyph(0, pen - gap if glyphs else 0, strokes)


def bars(g, ys, half=None, x=None):
    box = g.ink()
    cx = g.ink_centre_x() if x is None else x
    h = half if half is not None else (box[2] - box[0]) / 2 + 1.5
    return g.plus([[(cx - h, y), (cx + h, y)] for y in ys])


def vbar(g, top=-14.0, bottom=11.0, x=None):
    cx = g.ink_centre_x() if x is None else x
    return g.plus([[(cx, top), (cx, bottom)]])


def empty(advance=0.0):
    return Glyph(0, advance, [])


def notdef():
    return Glyph(-7, 7, [[(-4, -12), (4, -12), (4, 9), (-4, 9), (-4, -12)]])


def circled(g):
    inner = scaled(g, 0.55)
    box = inner.ink()
    cx, cy = (box[0] + box[2]) / 2, (box[1] + box[3]) / 2
    inner = inner.moved(-cx, -1.5 - cy)
    return Glyph(-12, 12, inner.strokes + circle(0, -1.5, 10, 28))


# ----------------------------------------------------------------------------------------------
# The character set of one font
# ----------------------------------------------------------------------------------------------

def build_charset(src, greek):
    """Maps every code point of RANGES to a Glyph."""
    out = {}
    for c in range(0x20, 0x7F):
        out[c] = src(chr(c))
    # The source draws these two as an arrow and a turned comma; use the usual shapes.
    out[0x5E] = Glyph(-7, 7, [[(-4, -7), (0, -12), (4, -7)]])
    out[0x60] = Glyph(-5, 5, [[(-1.5, -12), (1.5, -8.5)]])

    def t(text, small=None, gap=0.0):
        gs = [src(ch) for ch in text]
        if small == "sup":
            gs = [scaled(g, 0.6, raise_to_cap=True) for g in gs]
        elif small == "sub":
            gs = [scaled(g, 0.6) for g in gs]
        return seq(gs, gap)

    def dotless_i():
        g = src("i")
        return Glyph(g.left, g.right, [[(0, X_TOP), (0, BASELINE)]])

    def frac(num, den):
        n = t(num, "sup")
        d = t(den, "sub")
        slash = Glyph(-3, 3, [[(-4, 9), (4, -12)]])
        return seq([n, slash, d], -1.0)

    def sup(text):
        return t(text, "sup")

    # Latin-1 supplement
    out[0xA1] = turned(src("!"), 4)
    out[0xA2] = src("c").plus([[(0, -8), (0, 12)]])
    out[0xA3] = Glyph(-8, 8, [[(5, -10), (4, -11.5), (2, -12), (0, -11.5), (-1, -10), (-1, 6),
                               (-2, 8), (-4, 9), (6, 9)], [(-5, -2), (3, -2)]])
    out[0xA4] = Glyph(-8, 8, circle(0, -1.5, 4, 16) + [[(-6, -7.5), (-3, -4.5)],
                                                      [(6, -7.5), (3, -4.5)],
                                                      [(-6, 4.5), (-3, 1.5)],
                                                      [(6, 4.5), (3, 1.5)]])
    out[0xA5] = bars(src("Y"), [-1, 3], 5)
    out[0xA6] = Glyph(-4, 4, [[(0, -16), (0, -3)], [(0, 3), (0, 16)]])
    s_small = scaled(src("S"), 0.55)
    out[0xA7] = Glyph(-7, 7, s_small.moved(-s_small.ink_centre_x(), -12).strokes
                      + s_small.moved(-s_small.ink_centre_x(), -1).strokes)
    out[0xA8] = Glyph(-6, 6, accent_strokes("diaer", 0, -10))
    out[0xA9] = circled(src("C"))
    out[0xAA] = sup("a").plus([[(1, -2), (9, -2)]])
    chev = [[(2, -6), (-2, -2), (2, 2)], [(7, -6), (3, -2), (7, 2)]]
    out[0xAB] = Glyph(-5, 10, chev)
    out[0xAC] = Glyph(-9, 9, [[(-6, -3), (6, -3), (6, 1)]])
    out[0xAD] = src("-")
    out[0xAE] = circled(src("R"))
    out[0xAF] = Glyph(-6, 6, accent_strokes("macron", 0, -13))
    out[0xB0] = Glyph(-5, 5, circle(0, -9, 2.5, 12))
    out[0xB1] = src("+").moved(0, -2).plus([[(-8, 9), (8, 9)]])
    out[0xB2] = sup("2")
    out[0xB3] = sup("3")
    out[0xB4] = Glyph(-4, 4, accent_strokes("acute", 0, -10))
    out[0xB5] = greek("m")
    out[0xB6] = Glyph(-7, 7, [[(1, -12), (1, 9)], [(4, -12), (4, 9)],
                              [(6, -12), (-1, -12), (-3, -11.5), (-4.5, -10), (-5, -8),
                               (-4.5, -6), (-3, -4.5), (-1, -4), (1, -4)]])
    out[0xB7] = Glyph(-4, 4, dot(0, -2))
    out[0xB8] = cedilla(Glyph(-4, 4, []))
    out[0xB9] = sup("1")
    out[0xBA] = sup("o").plus([[(1, -2), (9, -2)]])
    out[0xBB] = mirrored(Glyph(-5, 10, chev))
    out[0xBC] = frac("1", "4")
    out[0xBD] = frac("1", "2")
    out[0xBE] = frac("3", "4")
    out[0xBF] = turned(src("?"), 4)
    for base, code, cap in (("A", 0xC0, True), ("a", 0xE0, False)):
        for k, kind in enumerate(("grave", "acute", "circ", "tilde", "diaer", "ring")):
            out[code + k] = accented(src(base), kind, cap)
    out[0xC6] = Glyph(-11, 11, [[(-8, 9), (1, -12), (8, -12)], [(1, -12), (1, 9), (8, 9)],
                                [(1, -2), (6, -2)], [(-4.5, 2), (1, 2)]])
    out[0xE6] = seq([src("a"), src("e")], -5.0)
    out[0xC7] = cedilla(src("C"))
    out[0xE7] = cedilla(src("c"))
    for base, code, cap in (("E", 0xC8, True), ("e", 0xE8, False), ("I", 0xCC, True),
                            ("i", 0xEC, False), ("U", 0xD9, True), ("u", 0xF9, False)):
        g0 = dotless_i() if base == "i" else src(base)
        for k, kind in enumerate(("grave", "acute", "circ", "diaer")):
            out[code + k] = accented(g0, kind, cap)
    out[0xD0] = src("D").plus([[(-9.5, -1.5), (-3.5, -1.5)]])
    out[0xF0] = src("o").plus([[(-3, -12), (1, -10), (3.5, -7), (4.5, -3), (4.5, 1)],
                               [(-3, -8), (3, -12)]])
    out[0xD1] = accented(src("N"), "tilde", True)
    out[0xF1] = accented(src("n"), "tilde", False)
    for base, code, cap in (("O", 0xD2, True), ("o", 0xF2, False)):
        for k, kind in enumerate(("grave", "acute", "circ", "tilde", "diaer")):
            out[code + k] = accented(src(base), kind, cap)
    out[0xD7] = Glyph(-7, 7, [[(-4, -6), (4, 2)], [(4, -6), (-4, 2)]])
    out[0xF7] = Glyph(-9, 9, [[(-6, -2), (6, -2)]] + dot(0, -6.5) + dot(0, 2.5))
    out[0xD8] = slashed(src("O"), -8, 11, 8, -14)
    out[0xF8] = slashed(src("o"), -6, 11, 6, -7)
    out[0xDD] = accented(src("Y"), "acute", True)
    out[0xFD] = accented(src("y"), "acute", False)
    out[0xFF] = accented(src("y"), "diaer", False)
    out[0xDE] = Glyph(-10, 10, [[(-7, -12), (-7, 9)],
                                [(-7, -7), (2, -7), (5, -6), (6, -5), (7, -3), (7, 0), (6, 2),
                                 (5, 3), (2, 4), (-7, 4)]])
    p = src("p")
    out[0xFE] = Glyph(p.left, p.right, [[(-4, -12), (-4, 16)]] + p.strokes[1:])
    out[0xDF] = greek("b")

    # Spacing modifier letters
    out[0x2C6] = Glyph(-5, 5, accent_strokes("circ", 0, -10))
    out[0x2DC] = Glyph(-5, 5, accent_strokes("tilde", 0, -10))

    # General punctuation
    for c in (0x200E, 0x200F, 0x202A, 0x202B, 0x202C, 0x202D, 0x202E):
        out[c] = empty()
    for c in range(0x2060, 0x2070):
        out[c] = empty()
    hyphen = src("-")
    out[0x2010] = hyphen
    out[0x2011] = hyphen
    out[0x2012] = Glyph(-10, 10, [[(-7, -2), (7, -2)]])
    out[0x2013] = Glyph(-8, 8, [[(-8, -2), (8, -2)]])
    out[0x2014] = Glyph(-14, 14, [[(-14, -2), (14, -2)]])
    out[0x2015] = Glyph(-14, 14, [[(-14, -2), (14, -2)]])
    out[0x2016] = Glyph(-6, 6, [[(-2, -16), (-2, 16)], [(2, -16), (2, 16)]])
    out[0x2017] = Glyph(-9, 9, [[(-9, 12), (9, 12)], [(-9, 15), (9, 15)]])
    comma = src(",")
    quote_l = turned(comma, 1)  # a comma turned about the middle of the capital line
    quote_r = comma.moved(0, -19)
    out[0x2018] = quote_l
    out[0x2019] = quote_r
    out[0x201A] = comma
    out[0x201B] = mirrored(quote_r)
    out[0x201C] = seq([quote_l, quote_l], -4)
    out[0x201D] = seq([quote_r, quote_r], -4)
    out[0x201E] = seq([comma, comma], -4)
    out[0x201F] = seq([mirrored(quote_r), mirrored(quote_r)], -4)
    out[0x2020] = Glyph(-6, 6, [[(0, -12), (0, 12)], [(-5, -6), (5, -6)]])
    out[0x2021] = Glyph(-6, 6, [[(0, -12), (0, 12)], [(-5, -6), (5, -6)], [(-5, 6), (5, 6)]])
    out[0x2022] = Glyph(-5, 5, circle(0, -2, 1.2, 10) + circle(0, -2, 0.4, 6))
    out[0x2023] = Glyph(-5, 5, [[(-2, -5), (3, -2), (-2, 1), (-2, -5)], [(-1, -3), (1, -2)]])
    period = src(".")
    out[0x2024] = period
    out[0x2025] = seq([period, period])
    out[0x2026] = seq([period, period, period])
    out[0x2027] = Glyph(-4, 4, dot(0, -2))
    out[0x202F] = empty(8)
    out[0x205F] = empty(6)
    out[0x2030] = seq([src("%"), scaled(src("o"), 0.7)], -3)
    out[0x2031] = seq([src("%"), scaled(src("o"), 0.7), scaled(src("o"), 0.7)], -3)
    prime = Glyph(-3, 3, [[(1.5, -12), (-1, -6)]])
    out[0x2032] = prime
    out[0x2033] = seq([prime, prime], -2)
    out[0x2034] = seq([prime, prime, prime], -2)
    out[0x2035] = mirrored(prime)
    out[0x2036] = seq([mirrored(prime)] * 2, -2)
    out[0x2037] = seq([mirrored(prime)] * 3, -2)
    out[0x2038] = Glyph(-5, 5, [[(-3, 13), (0, 9), (3, 13)]])
    out[0x2039] = Glyph(-5, 5, [[(2, -6), (-2, -2), (2, 2)]])
    out[0x203A] = mirrored(out[0x2039])
    out[0x203B] = Glyph(-9, 9, [[(-6, -8), (6, 4)], [(6, -8), (-6, 4)]] + dot(0, -7) + dot(0, 3)
                        + dot(-5, -2) + dot(5, -2))
    out[0x203C] = seq([src("!"), src("!")], -4)
    out[0x203D] = src("?").plus([[(0, -12), (0, 4)]])
    out[0x203E] = Glyph(-8, 8, [[(-8, -15), (8, -15)]])
    out[0x203F] = Glyph(-8, 8, [[(-7, 11), (-4, 13), (0, 14), (4, 13), (7, 11)]])
    out[0x2040] = Glyph(-8, 8, [[(-7, -13), (-4, -15), (0, -16), (4, -15), (7, -13)]])
    out[0x2041] = Glyph(-5, 5, [[(-3, 14), (0, 9), (3, 14)], [(-1.5, 11.5), (1.5, 11.5)]])
    asterisk = scaled(src("*"), 0.6)
    out[0x2042] = Glyph(-9, 9, asterisk.moved(-asterisk.ink_centre_x(), -8).strokes
                        + asterisk.moved(-asterisk.ink_centre_x() - 4, 0).strokes
                        + asterisk.moved(-asterisk.ink_centre_x() + 4, 0).strokes)
    out[0x2043] = Glyph(-5, 5, [[(-3, -2), (3, -2)], [(-3, -1), (3, -1)]])
    out[0x2044] = Glyph(-4, 4, [[(-5, 9), (5, -12)]])
    out[0x2045] = src("[").plus([[(-1, -2), (2, -2)]])
    out[0x2046] = src("]").plus([[(-2, -2), (1, -2)]])
    out[0x2047] = seq([src("?"), src("?")], -4)
    out[0x2048] = seq([src("?"), src("!")], -4)
    out[0x2049] = seq([src("!"), src("?")], -4)
    out[0x204A] = Glyph(-6, 6, [[(-4, -5), (4, -5), (0, 9)]])
    out[0x204B] = mirrored(out[0xB6])
    out[0x204C] = Glyph(-6, 6, [[(2, -6), (-1, -6), (-3, -4), (-3, 0), (-1, 2), (2, 2)]]
                        + circle(-0.5, -2, 2.3, 10))
    out[0x204D] = mirrored(out[0x204C])
    out[0x204E] = asterisk.moved(0, 12)
    out[0x204F] = Glyph(-4, 4, src(";").moved(-src(";").ink_centre_x(), 0).strokes
                        + mirrored(src(";")).strokes)
    out[0x2050] = Glyph(-8, 8, [[(-7, -13), (0, -16), (7, -13)], [(-7, 11), (0, 14), (7, 11)]])
    out[0x2051] = Glyph(-5, 5, asterisk.moved(-asterisk.ink_centre_x(), -10).strokes
                        + asterisk.moved(-asterisk.ink_centre_x(), 2).strokes)
    out[0x2052] = Glyph(-8, 8, [[(-6, 4), (6, -10)]] + dot(-4, -8) + dot(4, 2))
    out[0x2053] = Glyph(-10, 10, [[(-8, -1), (-5, -3.5), (-2, -2), (2, 0), (5, -0.5),
                                   (8, -3)]])
    out[0x2054] = mirrored(turned(out[0x2040], 0)).moved(0, 0)
    out[0x2055] = Glyph(-7, 7, [[(-5, -2), (5, -2)], [(0, -7), (0, 3)], [(-4, -6), (4, 2)],
                                [(4, -6), (-4, 2)]])
    out[0x2056] = Glyph(-6, 6, dot(-3, 0) + dot(0, -5) + dot(3, 0))
    out[0x2057] = seq([prime] * 4, -2)
    out[0x2058] = Glyph(-6, 6, dot(0, -7) + dot(-4, -2) + dot(4, -2) + dot(0, 3))
    out[0x2059] = Glyph(-6, 6, dot(-4, -7) + dot(4, -7) + dot(0, -2) + dot(-4, 3) + dot(4, 3))
    out[0x205A] = Glyph(-4, 4, dot(0, -7) + dot(0, 3))
    out[0x205B] = Glyph(-6, 6, dot(0, -9) + dot(-4, -2) + dot(4, -2) + dot(0, 5))
    out[0x205C] = Glyph(-7, 7, [[(-5, -2), (5, -2)], [(0, -7), (0, 3)]] + dot(-4, -6) + dot(4, -6)
                        + dot(-4, 2) + dot(4, 2))
    out[0x205D] = Glyph(-4, 4, dot(0, -9) + dot(0, -2) + dot(0, 5))
    out[0x205E] = Glyph(-4, 4, dot(0, -10) + dot(0, -4) + dot(0, 2) + dot(0, 8))

    # Currency symbols
    C, L = src("C"), src("L")
    out[0x20A0] = seq([scaled(src("C"), 0.8), scaled(src("E"), 0.6, True)], -2)
    out[0x20A1] = C.plus([[(-2, -15), (-5, 12)], [(3, -15), (0, 12)]])
    out[0x20A2] = seq([C, src("r")], -1)
    out[0x20A3] = bars(src("F"), [3], 3, x=-7)
    out[0x20A4] = bars(out[0xA3], [1], 4.5, x=-1)
    out[0x20A5] = slashed(src("m"), -5, 12, 6, -9)
    out[0x20A6] = bars(src("N"), [-4, 0])
    out[0x20A7] = seq([src("P"), src("t"), src("s")], -1)
    out[0x20A8] = seq([src("R"), src("s")], -1)
    out[0x20A9] = bars(src("W"), [-4, 0])
    out[0x20AA] = Glyph(-10, 10, [[(-7, 9), (-7, -5), (1, -5), (3, -3), (3, 3)],
                                  [(-3, 3), (-3, -2)], [(7, -5), (7, 9), (-3, 9), (-3, 3)]])
    dong = src("d").plus([[(1, -9), (7, -9)], [(-6, 13), (6, 13)]])
    out[0x20AB] = dong
    out[0x20AC] = bars(C, [-4, 0], 5.5, x=-4)
    out[0x20AD] = bars(src("K"), [-2])
    out[0x20AE] = src("T").plus([[(-4, -2), (4, -5)], [(-4, 2), (4, -1)]])
    out[0x20AF] = seq([src("D"), src("p")], -1)
    out[0x20B0] = seq([scaled(src("p"), 0.7), scaled(src("f"), 0.7)], -2)
    out[0x20B1] = bars(src("P"), [-8, -4], 6, x=-5)
    out[0x20B2] = vbar(src("G"))
    out[0x20B3] = bars(src("A"), [-2, 2])
    out[0x20B4] = bars(src("S"), [-4, 1])
    out[0x20B5] = vbar(C)
    out[0x20B6] = seq([src("l"), src("t")], -2)
    out[0x20B7] = seq([src("S"), src("m")], -1)
    out[0x20B8] = src("T").plus([[(-8, -16), (8, -16)]])
    out[0x20B9] = Glyph(-9, 9, [[(-6, -12), (6, -12)], [(-6, -7), (6, -7)],
                                [(-6, -12), (-1, -12), (2, -11), (3, -9.5), (2, -8), (-1, -3),
                                 (-6, -3), (5, 9)]])
    out[0x20BA] = L.plus([[(-9, -2), (0, -6)], [(-9, 2), (0, -2)]])
    out[0x20BB] = bars(src("M"), [-1])
    out[0x20BC] = Glyph(-10, 10, [[(-7, 9), (-7, 0), (-5, -4), (-2, -6), (0, -6.5), (2, -6),
                                   (5, -4), (7, 0), (7, 9)], [(0, -11), (0, 9)]])
    out[0x20BD] = bars(src("P"), [4], 5, x=-6)
    out[0x20BE] = Glyph(-10, 10, [[(-5, -11), (-5, -4)], [(0, -11), (0, -4)],
                                  [(7, 2), (5, 6), (2, 8), (-1, 8.5), (-4, 8), (-6, 6), (-7, 2),
                                   (-7, -1), (-6, -4), (-3, -6)], [(-8, 9), (8, 9)]])
    out[0x20BF] = src("B").plus([[(-3, -15), (-3, -12)], [(1, -15), (1, -12)], [(-3, 9), (-3, 12)],
                                 [(1, 9), (1, 12)]])
    out[0x20C0] = src("C").plus([[(2, -12), (2, 9)]])
    for c in range(0x20C1, 0x20D0):
        out[c] = notdef()

    # Letter-like symbols
    def double(g):
        return g.plus(g.moved(1.8, 0).strokes)

    def pair(a, b):
        return seq([scaled(src(a), 0.65, True), Glyph(-3, 3, [[(-4, 9), (4, -12)]]),
                    scaled(src(b), 0.65)], -1)

    letterlike = {
        0x2100: pair("a", "c"), 0x2101: pair("a", "s"), 0x2102: double(C),
        0x2103: seq([out[0xB0], C], -2), 0x2104: seq([C, L], -4), 0x2105: pair("c", "o"),
        0x2106: pair("c", "u"), 0x2107: mirrored(src("3")), 0x2108: mirrored(src("3")).plus(
            [[(-4, -2), (4, -2)]]),
        0x2109: seq([out[0xB0], src("F")], -2), 0x210A: src("g"), 0x210B: src("H"),
        0x210C: src("H"), 0x210D: double(src("H")), 0x210E: src("h"),
        0x210F: src("h").plus([[(-7, -9), (-1, -11)]]), 0x2110: src("I"), 0x2111: src("I"),
        0x2112: src("L"), 0x2113: src("l").plus([[(-2, 0), (2, -3)]]),
        0x2114: seq([src("l"), src("b")], -3).plus([[(-1, -5), (10, -5)]]),
        0x2115: double(src("N")), 0x2116: seq([src("N"), sup("o")], -1),
        0x2117: circled(src("P")), 0x2118: src("p"), 0x2119: double(src("P")),
        0x211A: double(src("Q")), 0x211B: src("R"), 0x211C: src("R"), 0x211D: double(src("R")),
        0x211E: slashed(src("R"), 0, 3, 8, 12), 0x211F: slashed(src("R"), -2, 12, 8, -3),
        0x2120: seq([sup("S"), sup("M")], -1), 0x2121: seq([src("T"), src("E"), src("L")], -2),
        0x2122: seq([sup("T"), sup("M")], -1), 0x2123: slashed(src("V"), -2, 12, 6, -14),
        0x2124: double(src("Z")), 0x2125: src("3").plus([[(-4, -12), (4, -12)]]).moved(0, 5),
        0x2126: greek("W"), 0x2127: turned(greek("W"), -3), 0x2128: src("3").moved(0, 5),
        0x2129: turned(dotless_i(), 4), 0x212A: src("K"),
        0x212B: accented(src("A"), "ring", True), 0x212C: src("B"), 0x212D: src("C"),
        0x212E: src("e"), 0x212F: src("e"), 0x2130: src("E"), 0x2131: src("F"),
        0x2132: turned(src("F"), -3), 0x2133: src("M"), 0x2134: src("o"),
        0x2135: Glyph(-8, 8, [[(-5, -5), (5, 9)], [(5, -5), (3, -1), (-1, 2)],
                              [(-5, 9), (-5, 4), (-3, 3)]]),
        0x2136: Glyph(-8, 8, [[(-5, -5), (4, -5), (4, 9)], [(-5, 9), (7, 9)]]),
        0x2137: Glyph(-7, 7, [[(-4, -5), (2, -5), (2, 9)], [(-3, 9), (2, 4)], [(2, 4), (5, 9)]]),
        0x2138: Glyph(-8, 8, [[(-5, -5), (6, -5)], [(3, -5), (3, 9)]]),
        0x2139: src("i"), 0x213A: turned(src("Q"), -3), 0x213B: seq([src("F"), src("A"),
                                                                    src("X")], -2),
        0x213C: double(greek("p")), 0x213D: double(greek("g")), 0x213E: double(greek("G")),
        0x213F: double(greek("P")), 0x2140: double(greek("S")), 0x2141: turned(src("G"), -3),
        0x2142: turned(src("L"), -3), 0x2143: mirrored(turned(src("L"), -3)),
        0x2144: turned(src("Y"), -3), 0x2145: double(src("D")), 0x2146: double(src("d")),
        0x2147: double(src("e")), 0x2148: double(src("i")), 0x2149: double(src("j")),
        0x214A: src("P").plus([[(-9, 3), (-1, 3)]]), 0x214B: turned(src("&"), -3),
        0x214C: seq([src("P"), src("e"), src("r")], -2), 0x214D: pair("A", "S"),
        0x214E: turned(src("f"), -3), 0x214F: src("S").plus([[(-3, -15), (-3, 12)],
                                                            [(3, -15), (3, 12)]]),
    }
    out.update(letterlike)
    fractions = {0x2150: ("1", "7"), 0x2151: ("1", "9"), 0x2152: ("1", "10"), 0x2153: ("1", "3"),
                 0x2154: ("2", "3"), 0x2155: ("1", "5"), 0x2156: ("2", "5"), 0x2157: ("3", "5"),
                 0x2158: ("4", "5"), 0x2159: ("1", "6"), 0x215A: ("5", "6"), 0x215B: ("1", "8"),
                 0x215C: ("3", "8"), 0x215D: ("5", "8"), 0x215E: ("7", "8")}
    for c, (a, b) in fractions.items():
        out[c] = frac(a, b)
    out[0x215F] = seq([t("1", "sup"), Glyph(-3, 3, [[(-4, 9), (4, -12)]])], -1)
    romans = ["I", "II", "III", "IV", "V", "VI", "VII", "VIII", "IX", "X", "XI", "XII", "L",
              "C", "D", "M"]
    for k, r in enumerate(romans):
        out[0x2160 + k] = t(r, gap=-2)
        out[0x2170 + k] = t(r.lower(), gap=-1)
    out[0x2180] = Glyph(-12, 12, [[(0, -12), (0, 9)]] + [[(x, y) for x, y in s] for s in
                                                        circle(0, -1.5, 9, 24)])
    out[0x2181] = src("D").plus([[(-3, -12), (-3, 9)]])
    out[0x2182] = Glyph(-12, 12, [[(0, -12), (0, 9)]] + circle(0, -1.5, 9, 24)
                        + circle(0, -1.5, 5, 16))
    out[0x2183] = mirrored(src("C"))

    # The replacement character, shown for bytes of a text that are not UTF-8: a question mark
    # in a diamond.
    mark = scaled(src("?"), 0.55)
    box = mark.ink()
    mark = mark.moved(-(box[0] + box[2]) / 2, -1.5 - (box[1] + box[3]) / 2)
    out[0xFFFD] = Glyph(-12, 12, mark.strokes + [[(0, -13.5), (11, -1.5), (0, 10.5), (-11, -1.5), (0, -13.5)]])

    for lo, hi in RANGES:
        for c in range(lo, hi + 1):
            if c not in out:
                sys.exit("no glyph for U+%04X" % c)
    return out


# ----------------------------------------------------------------------------------------------
# Outlines
# ----------------------------------------------------------------------------------------------

def outline(strokes, radius, step=0.25):
    """Closed contours around the strokes thickened to the radius (even-odd fill)."""
    segs = []
    for s in strokes:
        if len(s) == 1:
            segs.append((s[0], s[0]))
        for a, b in zip(s, s[1:]):
            segs.append((a, b))
    if not segs:
        return []
    pad = radius + 2 * step
    xs = [p[0] for s in segs for p in s]
    ys = [p[1] for s in segs for p in s]
    x0, y0 = min(xs) - pad, min(ys) - pad
    nx = int((max(xs) + pad - x0) / step) + 2
    ny = int((max(ys) + pad - y0) / step) + 2
    big = 1e9
    dist = [[big] * nx for _ in range(ny)]
    reach = radius + 2 * step
    for (ax, ay), (bx, by) in segs:
        i0 = max(0, int((min(ax, bx) - reach - x0) / step))
        i1 = min(nx - 1, int((max(ax, bx) + reach - x0) / step) + 1)
        j0 = max(0, int((min(ay, by) - reach - y0) / step))
        j1 = min(ny - 1, int((max(ay, by) + reach - y0) / step) + 1)
        dx, dy = bx - ax, by - ay
        l2 = dx * dx + dy * dy
        for j in range(j0, j1 + 1):
            py = y0 + j * step
            row = dist[j]
            for i in range(i0, i1 + 1):
                px = x0 + i * step
                if l2 > 0:
                    t = ((px - ax) * dx + (py - ay) * dy) / l2
                    t = 0.0 if t < 0 else (1.0 if t > 1 else t)
                else:
                    t = 0.0
                qx, qy = ax + t * dx - px, ay + t * dy - py
                d = qx * qx + qy * qy
                if d < row[i]:
                    row[i] = d
    f = [[math.sqrt(v) - radius if v < big else 1e3 for v in row] for row in dist]

    def point(edge):
        kind, i, j = edge
        if kind == "h":
            fa, fb = f[j][i], f[j][i + 1]
            t = fa / (fa - fb)
            return (x0 + (i + t) * step, y0 + j * step)
        fa, fb = f[j][i], f[j + 1][i]
        t = fa / (fa - fb)
        return (x0 + i * step, y0 + (j + t) * step)

    links = {}

    def link(a, b):
        links.setdefault(a, []).append(b)
        links.setdefault(b, []).append(a)

    for j in range(ny - 1):
        for i in range(nx - 1):
            fa, fb, fc, fd = f[j][i], f[j][i + 1], f[j + 1][i + 1], f[j + 1][i]
            case = (fa < 0) | (fb < 0) << 1 | (fc < 0) << 2 | (fd < 0) << 3
            if case in (0, 15):
                continue
            top, right = ("h", i, j), ("v", i + 1, j)
            bottom, left = ("h", i, j + 1), ("v", i, j)
            centre_in = (fa + fb + fc + fd) / 4 < 0
            table = {
                1: [(left, top)], 2: [(top, right)], 3: [(left, right)], 4: [(right, bottom)],
                5: [(top, right), (left, bottom)] if centre_in else [(left, top), (right, bottom)],
                6: [(top, bottom)], 7: [(left, bottom)], 8: [(left, bottom)],
                9: [(top, bottom)],
                10: [(left, top), (right, bottom)] if centre_in else [(top, right), (left, bottom)],
                11: [(right, bottom)], 12: [(left, right)], 13: [(top, right)], 14: [(left, top)],
            }
            for a, b in table[case]:
                link(a, b)

    loops = []
    seen = set()
    for start in links:
        if start in seen:
            continue
        loop = [start]
        seen.add(start)
        prev, cur = None, start
        while True:
            nxt = [e for e in links[cur] if e != prev]
            nxt = nxt[0] if nxt else links[cur][0]
            if nxt == start:
                break
            if nxt in seen:
                break
            seen.add(nxt)
            loop.append(nxt)
            prev, cur = cur, nxt
        if len(loop) >= 3:
            loops.append(simplify([point(e) for e in loop], 0.06))
    return [l for l in loops if len(l) >= 3]


def simplify(points, eps):
    """Douglas-Peucker on a closed loop."""
    n = len(points)
    if n <= 4:
        return points
    far = max(range(n), key=lambda k: (points[k][0] - points[0][0]) ** 2 +
              (points[k][1] - points[0][1]) ** 2)
    a = rdp(points[:far + 1], eps)
    b = rdp(points[far:] + [points[0]], eps)
    return a[:-1] + b[:-1]


def rdp(points, eps):
    if len(points) < 3:
        return points
    (ax, ay), (bx, by) = points[0], points[-1]
    dx, dy = bx - ax, by - ay
    l = math.hypot(dx, dy)
    best, idx = -1.0, 0
    for k in range(1, len(points) - 1):
        px, py = points[k]
        if l > 0:
            d = abs(dy * (px - ax) - dx * (py - ay)) / l
        else:
            d = math.hypot(px - ax, py - ay)
        if d > best:
            best, idx = d, k
    if best <= eps:
        return [points[0], points[-1]]
    return rdp(points[:idx + 1], eps)[:-1] + rdp(points[idx:], eps)


# ----------------------------------------------------------------------------------------------
# Writing
# ----------------------------------------------------------------------------------------------

def fixed(v):
    n = int(round(v * 128))
    if not -32768 <= n <= 32767:
        sys.exit("coordinate out of range: %f" % v)
    return n


def encode(charset, radius):
    codes = sorted(charset)
    records = []
    programs = []
    cache = {}
    for code in codes:
        g = charset[code]
        key = (g.left, tuple(tuple(s) for s in g.strokes))
        loops = cache.get(key)
        if loops is None:
            loops = [[(x - g.left, y - BASELINE) for x, y in l] for l in outline(g.strokes, radius)]
            cache[key] = loops
        prog = bytearray()
        pts = [p for l in loops for p in l]
        first = True
        for l in loops:
            prog += struct.pack("<Bhh", 4, fixed(l[0][0]), fixed(l[0][1]))
            if first:
                prog += struct.pack("<BB", 2, 1)
                first = False
            for x, y in l[1:] + [l[0]]:
                prog += struct.pack("<Bhh", 5, fixed(x), fixed(y))
        prog += b"\x08"
        if pts:
            box = (fixed(min(p[0] for p in pts)), fixed(max(p[0] for p in pts)),
                   fixed(min(p[1] for p in pts)), fixed(max(p[1] for p in pts)))
        else:
            box = (0, 0, 0, 0)
        records.append((code, box, fixed(g.right - g.left)))
        programs.append(bytes(prog))
    out = bytearray(b"MVC4" + struct.pack("<H", len(codes)) + bytes(6))
    offset = 12 + 18 * len(codes)
    for (code, box, adv), prog in zip(records, programs):
        out += struct.pack("<Ihhhhhi", code, box[0], box[1], box[2], box[3], adv, offset)
        offset += len(prog)
    for prog in programs:
        out += prog
    return bytes(out)


def write_builtin(data, path):
    lines = [
        "// Generated by tools/mvec/build_fonts.py from the default font; do not edit.",
        "#include \"core/text/vecfont.h\"",
        "",
        "namespace QM50 {",
        "",
        "const unsigned char kBuiltinVecFont[] = {",
    ]
    for k in range(0, len(data), 20):
        lines.append("  " + ",".join("0x%02x" % b for b in data[k:k + 20]) + ",")
    lines += ["};", "", "const int kBuiltinVecFontSize = %d;" % len(data), "",
              "}  // namespace QM50", ""]
    with open(path, "w", encoding="ascii") as f:
        f.write("\n".join(lines))


def main():
    fonts = [
        # name, source file, stroke radius in source units
        ("default", "rowmans", 1.25),
        ("cantonia", "rowmand", 0.95),
    ]
    greek = Source("greek")
    for name, source, radius in fonts:
        data = encode(build_charset(Source(source), greek), radius)
        path = os.path.join(ROOT, "assets", "fonts", name + ".mvec")
        with open(path, "wb") as f:
            f.write(data)
        print("%s: %d bytes" % (path, len(data)))
        if name == "default":
            write_builtin(data, os.path.join(ROOT, "kslib", "src", "core", "text", "generated", "vecfontbuiltin.cpp"))


if __name__ == "__main__":
    main()
