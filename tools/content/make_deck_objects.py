#!/usr/bin/python3
"""Makes the deck's objects (scene airship2) and the collected item's trail, drawn with
storm_art over the deck of make_airship2.py:
- assets/scenes/airship2/winch.png: the sail winch bolted to the deck, its crank socket empty,
  over the deck picture behind it (opaque: it hides winch_cranked.png until it fades out);
- assets/scenes/airship2/winch_cranked.png: the same with the brass crank in its socket;
- assets/scenes/airship2/sail/sail0000.png .. sail0007.png: the storm sail set between the mast
  and the rail, its canvas bellying and slackening in the wind (the animation object "sail");
- assets/scenes/airship2/wheel.png: the steering wheel (turned by rotation, four ways);
- assets/misc/getting/spark.png: the soft amber spark of an item's flight into the inventory.
Prints the centres the scene file uses. Run after make_airship2.py (it reads the deck picture)."""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DECK = os.path.join(HERE, "..", "..", "assets", "scenes", "airship2")
MISC = os.path.join(HERE, "..", "..", "assets", "misc", "getting")

WINCH_SIZE = (170, 130)
WINCH_CENTRE = (640, 585)
SAIL_SIZE = (300, 330)
SAIL_CENTRE = (420, 265)
WHEEL_SIZE = (132, 132)
# Between the deck's far edge (y 543) and the inventory bar (y 676) in every quarter.
WHEEL_CENTRE = (880, 609)


def winch(with_crank):
    """A drum on two brass cheeks over a wooden base; the socket on the right cheek."""
    w, h = WINCH_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sh = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(sh).ellipse([10, h - 30, w - 10, h - 6], fill=(0, 0, 0, 150))
    im.alpha_composite(sh.filter(ImageFilter.GaussianBlur(4)))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    # Base plank.
    art.outlined(d, "polygon", [(14, h - 34), (w - 14, h - 34), (w - 8, h - 16), (8, h - 16)], art.colour("wood"), ink)
    d.line([(20, h - 30), (w - 20, h - 30)], fill=art.colour("wood_light"), width=2)
    # The drum with rope wound on it.
    art.outlined(d, "polygon", [(40, 40), (124, 40), (124, 92), (40, 92)], art.colour("wood_dark"), ink)
    for i in range(7):
        x = 46 + i * 11
        d.line([(x, 42), (x + 6, 90)], fill=art.colour("paper_dark"), width=4)
    # Cheeks.
    for x0 in (24, 122):
        art.outlined(d, "polygon", [(x0, 30), (x0 + 20, 30), (x0 + 24, h - 34), (x0 - 4, h - 34)], art.colour("brass"), ink)
        d.line([(x0 + 5, 36), (x0 + 3, h - 40)], fill=art.colour("brass_light"), width=2)
    # Hub and socket on the right cheek.
    sx, sy = 132, 66
    d.ellipse([sx - 14, sy - 14, sx + 14, sy + 14], fill=art.colour("brass_dark"), outline=ink, width=2)
    d.rectangle([sx - 5, sy - 5, sx + 5, sy + 5], fill=ink)
    if with_crank:
        # The crank's arm rises from the socket to a wooden grip.
        art.outlined(d, "polygon", [(sx - 5, sy - 2), (sx + 22, sy - 44), (sx + 30, sy - 38), (sx + 5, sy + 4)],
                     art.colour("brass"), ink)
        d.line([(sx, sy - 4), (sx + 22, sy - 40)], fill=art.colour("brass_light"), width=2)
        d.rounded_rectangle([sx + 18, sy - 66, sx + 34, sy - 38], radius=6, fill=art.colour("wood_light"), outline=ink,
                            width=2)
    return im


SAIL_FRAMES = 8


def sail(belly=26):
    """A sail of weathered canvas on a yard, its foot lashed toward the rail, bellied by the wind
    by belly pixels."""
    w, h = SAIL_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    # Yard across the top.
    art.outlined(d, "polygon", [(8, 10), (w - 8, 10), (w - 8, 24), (8, 24)], art.colour("wood"), ink)
    # The canvas: straight top, curved luff and leech bellying to the right.
    # The leech bellies out by belly pixels and stays inside the picture.
    pts = [(20, 24), (w - 48, 24)]
    for i in range(1, 21):
        t = i / 20.0
        pts.append((w - 48 + belly * math.sin(t * math.pi), 24 + t * (h - 50)))
    for i in range(20, -1, -1):
        t = i / 20.0
        pts.append((20 + 40 * math.sin(t * math.pi), 24 + t * (h - 50)))
    canvas = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(canvas).polygon(pts, fill=art.colour("paper"))
    shade = art.vertical_gradient((w, h), [(0.0, art.colour("night", 40)), (0.6, art.colour("amber", 40)),
                                           (1.0, art.colour("night", 110))])
    mask = canvas.split()[3]
    shaded = Image.alpha_composite(canvas, shade)
    shaded.putalpha(mask)
    im.alpha_composite(shaded)
    d = ImageDraw.Draw(im)
    d.line(pts + [pts[0]], fill=ink, width=3)
    # Seams and reef points.
    for i in range(1, 5):
        x = 20 + i * (w - 68) / 5
        d.line([(x, 26), (x + 14, h - 30)], fill=art.colour("paper_dark"), width=2)
    # The reef points: a row of short ties across the canvas, inside its curved edges.
    tie_y = 100
    t = (tie_y - 24) / (h - 50)
    luff = 20 + 40 * math.sin(t * math.pi) + 12
    leech = w - 48 + belly * math.sin(t * math.pi) - 12
    count = int((leech - luff) // 26)
    step = (leech - luff) / count
    for k in range(count + 1):
        x = luff + k * step
        d.line([(x, tie_y), (x, tie_y + 10)], fill=art.colour("ink"), width=2)
    # Sheets down to the rail.
    d.line([(40, h - 28), (20, h - 2)], fill=art.colour("paper_dark"), width=2)
    d.line([(w - 50, h - 28), (w - 34, h - 2)], fill=art.colour("paper_dark"), width=2)
    return im


def wheel():
    """A ship's wheel: rim, hub and eight spokes with handles; one handle brass so a turn shows."""
    w, h = WHEEL_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    cx, cy = w / 2, h / 2
    r_out, r_in, r_handle = 46, 37, 56
    for k in range(8):
        a = k * math.pi / 4
        ca, sa = math.cos(a), math.sin(a)
        colour = art.colour("brass") if k == 0 else art.colour("wood_light")
        d.line([(cx + 8 * ca, cy + 8 * sa), (cx + r_handle * ca, cy + r_handle * sa)], fill=ink, width=9)
        d.line([(cx + 8 * ca, cy + 8 * sa), (cx + r_handle * ca, cy + r_handle * sa)], fill=colour, width=5)
    d.ellipse([cx - r_out, cy - r_out, cx + r_out, cy + r_out], outline=ink, width=14)
    d.ellipse([cx - r_out + 2, cy - r_out + 2, cx + r_out - 2, cy + r_out - 2], outline=art.colour("wood"), width=10)
    d.ellipse([cx - r_in, cy - r_in, cx + r_in, cy + r_in], outline=art.colour("wood_dark"), width=2)
    # The marked spoke ends in a brass knob.
    d.ellipse([cx + r_handle - 9, cy - 7, cx + r_handle + 5, cy + 7], fill=art.colour("brass_light"), outline=ink, width=2)
    d.ellipse([cx - 14, cy - 14, cx + 14, cy + 14], fill=art.colour("brass"), outline=ink, width=2)
    d.ellipse([cx - 5, cy - 5, cx + 5, cy + 5], fill=art.colour("brass_light"))
    return im


def spark():
    """A soft round amber light, bright in the middle."""
    s = 32
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    art.glow(im, (s // 2, s // 2), s // 2 - 2, art.PALETTE["amber_light"], 255)
    return im


def main():
    os.makedirs(DECK, exist_ok=True)
    os.makedirs(MISC, exist_ok=True)
    w, h = WINCH_SIZE
    left, top = WINCH_CENTRE[0] - w // 2, WINCH_CENTRE[1] - h // 2
    deck = Image.open(os.path.join(DECK, "background.jpg")).convert("RGBA").crop((left, top, left + w, top + h))
    deck.alpha_composite(winch(False))
    deck.convert("RGB").save(os.path.join(DECK, "winch.png"), optimize=True)
    winch(True).save(os.path.join(DECK, "winch_cranked.png"), optimize=True)
    os.makedirs(os.path.join(DECK, "sail"), exist_ok=True)
    for k in range(SAIL_FRAMES):
        # One gust a loop: the canvas fills out and slackens again.
        belly = 26 + 14 * math.sin(2 * math.pi * k / SAIL_FRAMES)
        sail(belly).save(os.path.join(DECK, "sail", "sail%04d.png" % k), optimize=True)
    wheel().save(os.path.join(DECK, "wheel.png"), optimize=True)
    spark().save(os.path.join(MISC, "spark.png"), optimize=True)
    print("winch centre", WINCH_CENTRE, "sail centre", SAIL_CENTRE, "wheel centre", WHEEL_CENTRE)


if __name__ == "__main__":
    main()
