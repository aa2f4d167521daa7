#!/usr/bin/python3
"""Makes the moving parts that keep the airship's scenes alive, drawn with storm_art; the scene
scripts move them with effects:
- assets/scenes/airship1/rain_a.png, rain_b.png: rain running down the two portholes' glass
  (one picture over both portholes, the streaks of the two frames between each other; the cabin
  fades one into the other and back);
- assets/scenes/airship1/lantern.png: the hanging lantern on its chain, the hook at the picture's
  centre so that a rotation swings it from the hook;
- assets/scenes/airship1/lantern_glow.png, assets/scenes/airship2/lantern_glow.png: the warm
  light around a lantern's flame (its flicker is an alpha effect);
- assets/scenes/airship2/rain.png: rain over the whole deck; the streaks repeat every
  RAIN_PERIOD pixels down, so a looping move by that much shows endless rain;
- assets/scenes/airship2/hatch.png: the open hatch in the deck, the way back below;
- assets/scenes/airship2/ladder.png: the rope ladder over the rail, the way down to the harbour.
Prints the centres the scene files use. The cabin's background (make_airship1.py) leaves the
lantern out; the deck's (make_airship2.py) has the wheel's pedestal."""
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CABIN = os.path.join(HERE, "..", "..", "assets", "scenes", "airship1")
DECK = os.path.join(HERE, "..", "..", "assets", "scenes", "airship2")

# The portholes of make_airship1.py: centres and glass radius.
PORTHOLES = ((330, 250), (590, 250))
PORT_RADIUS = 80
RAIN_BOX = (PORTHOLES[0][0] - PORT_RADIUS, PORTHOLES[0][1] - PORT_RADIUS,
            PORTHOLES[1][0] + PORT_RADIUS, PORTHOLES[1][1] + PORT_RADIUS)
# The cabin lantern's hook (make_airship1.py's lantern at x 460, top 46) and its length.
LANTERN_HOOK = (460, 46)
LANTERN_LENGTH = 186
# The deck lantern's flame on the mast (make_airship2.py).
DECK_LANTERN = (236, 300)
RAIN_PERIOD = 96
# Above the inventory bar (y 676), clear of the mast and the winch.
HATCH_CENTRE = (390, 616)
HATCH_SIZE = (210, 110)
LADDER_CENTRE = (70, 470)
LADDER_SIZE = (96, 150)


def streaks(size, seed, count, length, alpha, slant=0.33, width=1, offset=0, period=None):
    """Rain streaks on a transparent picture; with a period, a streak leaving the bottom comes in
    again at the top, so the picture repeats down every period pixels."""
    w, h = size
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    rnd = random.Random(seed)
    for _ in range(count):
        x = rnd.randrange(-40, w)
        y = rnd.randrange(period or h) + offset
        ln = length * (0.6 + 0.6 * rnd.random())
        a = int(alpha * (0.5 + 0.5 * rnd.random()))
        reps = range(-1, h // period + 2) if period else [0]
        for k in reps:
            yy = y + k * (period or 0)
            d.line([(x, yy), (x + ln * slant, yy + ln)], fill=(206, 216, 240, a), width=width)
    return im


def porthole_rain(frame):
    """Streaks and drops on the glass of both portholes, masked to the round glass."""
    left, top, right, bottom = RAIN_BOX
    size = (right - left, bottom - top)
    im = streaks(size, seed=71 + frame, count=46, length=22, alpha=170, slant=0.3, offset=frame * 9)
    d = ImageDraw.Draw(im)
    rnd = random.Random(90 + frame)
    for _ in range(14):
        x, y, r = rnd.randrange(size[0]), rnd.randrange(size[1]), rnd.choice((2, 2, 3))
        d.ellipse([x - r, y - r, x + r, y + r], fill=(220, 230, 250, 150), outline=(120, 140, 190, 160))
    mask = Image.new("L", size, 0)
    md = ImageDraw.Draw(mask)
    for cx, cy in PORTHOLES:
        md.ellipse([cx - left - PORT_RADIUS + 3, cy - top - PORT_RADIUS + 3,
                    cx - left + PORT_RADIUS - 3, cy - top + PORT_RADIUS - 3], fill=255)
    alpha = Image.composite(im.split()[3], Image.new("L", size, 0), mask)
    im.putalpha(alpha)
    return im


def lantern():
    """The brass lantern on its chain; the hook is the picture's centre."""
    length = LANTERN_LENGTH
    w, h = 80, 2 * length
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    x, top = w // 2, length
    for y in range(top, top + 80, 10):
        d.ellipse([x - 3, y, x + 3, y + 9], outline=art.colour("brass_dark"), width=2)
    d.polygon([(x - 34, top + 100), (x, top + 80), (x + 34, top + 100)], fill=art.colour("brass"),
              outline=art.colour("brass_dark"))
    d.rectangle([x - 26, top + 100, x + 26, top + 170], fill=art.colour("amber_light"),
                outline=art.colour("brass_dark"), width=3)
    for bx in (x - 9, x + 9):
        d.line([(bx, top + 100), (bx, top + 170)], fill=art.colour("brass_dark"), width=2)
    d.rectangle([x - 30, top + 170, x + 30, top + 180], fill=art.colour("brass"), outline=art.colour("brass_dark"))
    art.glow(im, (x, top + 135), 30, art.PALETTE["amber_light"], 200)
    return im


def lantern_glow(radius):
    """The flame's light: bright amber in the middle, fading out."""
    s = 2 * radius
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    art.glow(im, (radius, radius), radius - 4, art.PALETTE["amber_light"], 150)
    return im


def deck_rain():
    """Rain across the deck, taller than the screen by one period."""
    size = (1024, 768 + RAIN_PERIOD)
    im = streaks(size, seed=55, count=48, length=30, alpha=90, slant=0.25, period=RAIN_PERIOD)
    im.alpha_composite(streaks(size, seed=56, count=16, length=46, alpha=60, slant=0.25, width=2, period=RAIN_PERIOD))
    return im


def hatch():
    """An open hatch in the deck planks: the frame, the dark opening with a ladder's top rungs,
    the lid laid back."""
    w, h = HATCH_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    # Opening seen in perspective: narrower at the far edge.
    hole = [(40, 22), (w - 40, 22), (w - 18, h - 16), (18, h - 16)]
    art.outlined(d, "polygon", hole, art.colour("wood_dark"), ink, width=4)
    inner = [(52, 30), (w - 52, 30), (w - 32, h - 24), (32, h - 24)]
    d.polygon(inner, fill=art.colour("silhouette"))
    # Ladder rails and rungs going down into the dark, with the cabin's lamplight below.
    glow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    art.glow(glow, (w // 2, h - 30), 50, art.PALETTE["amber"], 140)
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).polygon(inner, fill=255)
    im.paste(Image.alpha_composite(im, glow), (0, 0), mask)
    d = ImageDraw.Draw(im)
    for x0, x1 in ((82, 74), (w - 82, w - 74)):
        d.line([(x0, 30), (x1, h - 24)], fill=art.colour("wood_light"), width=5)
    for k in range(3):
        y = 42 + k * 20
        d.line([(80 - k * 2, y), (w - 80 + k * 2, y)], fill=art.colour("wood"), width=5)
    # The lid, thrown back beyond the far edge.
    art.outlined(d, "polygon", [(44, 20), (w - 44, 20), (w - 54, 2), (54, 2)], art.colour("wood"), ink, width=3)
    d.line([(60, 11), (w - 60, 11)], fill=art.colour("wood_light"), width=2)
    return im


def ladder():
    """A rope ladder hooked over the rail, hanging down outside toward the harbour."""
    w, h = LADDER_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    # Two iron hooks over the rail's top beam.
    for x in (22, w - 22):
        d.arc([x - 10, 6, x + 10, 30], 180, 360, fill=ink, width=5)
        d.line([(x + 10, 18), (x + 10, 34)], fill=ink, width=5)
    # The ropes and wooden rungs, narrowing as they fall away below the rail.
    for k in range(7):
        t = k / 6
        y = 30 + t * (h - 40)
        inset = 6 + 12 * t
        d.line([(18 + inset, y), (w - 18 - inset, y)], fill=ink, width=8)
        d.line([(18 + inset, y), (w - 18 - inset, y)], fill=art.colour("wood_light"), width=4)
    for side in (1, -1):
        x0 = 22 if side == 1 else w - 22
        d.line([(x0 + 10 * side, 30), (x0 + 22 * side, h - 10)], fill=art.colour("paper_dark"), width=4)
    return im


def main():
    for k, name in enumerate(("rain_a.png", "rain_b.png")):
        porthole_rain(k).save(os.path.join(CABIN, name), optimize=True)
    lantern().save(os.path.join(CABIN, "lantern.png"), optimize=True)
    lantern_glow(110).save(os.path.join(CABIN, "lantern_glow.png"), optimize=True)
    lantern_glow(70).save(os.path.join(DECK, "lantern_glow.png"), optimize=True)
    deck_rain().save(os.path.join(DECK, "rain.png"), optimize=True)
    hatch().save(os.path.join(DECK, "hatch.png"), optimize=True)
    ladder().save(os.path.join(DECK, "ladder.png"), optimize=True)
    print("porthole rain centre", ((RAIN_BOX[0] + RAIN_BOX[2]) // 2, (RAIN_BOX[1] + RAIN_BOX[3]) // 2),
          "lantern hook", LANTERN_HOOK, "deck lantern", DECK_LANTERN, "rain period", RAIN_PERIOD,
          "hatch centre", HATCH_CENTRE, "ladder centre", LADDER_CENTRE)


if __name__ == "__main__":
    main()
