#!/usr/bin/env python3
"""Renders text with an ".mvec" font into a grey PNG, to check the built fonts by eye.

Usage: preview.py FONT.mvec OUT.png SIZE "text" ["more lines" ...]
Each argument after SIZE is one line; SIZE is the line height in pixels.
"""

import struct
import sys
import zlib


def load(path):
    data = open(path, "rb").read()
    if data[:4] != b"MVC4":
        sys.exit("not a font")
    n = struct.unpack_from("<H", data, 4)[0]
    glyphs = {}
    for k in range(n):
        code, xmin, xmax, ymin, ymax, adv, off = struct.unpack_from("<Ihhhhhi", data, 12 + 18 * k)
        glyphs[code] = (adv / 128, ymin / 128, ymax / 128, off)
    return data, glyphs


def edges(data, off):
    out = []
    pen = (0, 0)
    while True:
        op = data[off]
        if op == 8:
            return out
        if op in (2, 3):
            off += 2
        elif op == 1:
            off += 1
        elif op == 7:
            off += 4
        elif op in (4, 5):
            x, y = struct.unpack_from("<hh", data, off + 1)
            p = (x / 128, y / 128)
            if op == 5:
                out.append((pen, p))
            pen = p
            off += 5
        elif op == 6:
            cx, cy, x, y = struct.unpack_from("<hhhh", data, off + 1)
            c, p = (cx / 128, cy / 128), (x / 128, y / 128)
            prev = pen
            for t in (1 / 3, 2 / 3, 1):
                q = ((1 - t) ** 2 * pen[0] + 2 * t * (1 - t) * c[0] + t * t * p[0],
                     (1 - t) ** 2 * pen[1] + 2 * t * (1 - t) * c[1] + t * t * p[1])
                out.append((prev, q))
                prev = q
            pen = p
            off += 9
        else:
            sys.exit("bad op %d" % op)


def main():
    path, png, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
    lines = sys.argv[4:]
    data, glyphs = load(path)
    ascent = -glyphs[ord("W")][1]
    descent = max([g[2] for c, g in glyphs.items() if c < 128 and c != ord("_")] + [0])
    scale = 0.8 * size / (ascent + descent)
    base = (ascent + 0.15 * (ascent + descent) / 0.8) * scale
    width = 8 + int(max(sum(glyphs.get(ord(c), (0,))[0] for c in l) for l in lines) * scale)
    height = size * len(lines) + 4
    ss = 4
    cov = [[0] * width for _ in range(height)]
    for li, text in enumerate(lines):
        pen = 4.0
        segs = []
        for ch in text:
            g = glyphs.get(ord(ch))
            if g is None:
                continue
            for (a, b) in edges(data, g[3]):
                segs.append(((pen + a[0] * scale, 2 + li * size + base + a[1] * scale),
                             (pen + b[0] * scale, 2 + li * size + base + b[1] * scale)))
            pen += g[0] * scale
        for row in range(li * size, min(height, (li + 1) * size + 4)):
            for sub in range(ss):
                y = row + (sub + 0.5) / ss
                xs = []
                for (ax, ay), (bx, by) in segs:
                    if (ay <= y < by) or (by <= y < ay):
                        xs.append(ax + (y - ay) * (bx - ax) / (by - ay))
                xs.sort()
                for k in range(0, len(xs) - 1, 2):
                    x0, x1 = xs[k], xs[k + 1]
                    for col in range(max(0, int(x0)), min(width, int(x1) + 1)):
                        a = max(x0, col)
                        b = min(x1, col + 1)
                        if b > a:
                            cov[row][col] += (b - a) / ss
    raw = b"".join(b"\x00" + bytes(255 - min(255, int(c * 255)) for c in r) for r in cov)

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(
            ">I", zlib.crc32(tag + body) & 0xFFFFFFFF)

    with open(png, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0,
                                                                  0, 0, 0))
                + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    main()
