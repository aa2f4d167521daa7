#!/usr/bin/python3
"""Makes the pictures of the harbour village's square, scene square, under
assets/scenes/square/, drawn with storm_art:
- background.jpg (1024 x 768): the square at dusk after the landing: the storm sky with the
  airship moored above the roofs, the houses around the square with lit windows, the harbour
  wall and the sea with the lighthouse on the right, the cobbles, a lamp post;
- crate.png: the cargo crate the airship lowered, which the player drags onto the cart;
- cart.png: the harbour master's hand cart waiting by the quay;
- lamp_glow.png: the flame's light on the lamp post (its flicker is an alpha effect);
- ladder.png: the rope ladder hanging from the airship, the way back up.
Prints the centres the scene file uses."""
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "scenes", "square")

W, H = 1024, 768
GROUND_Y = 470
LAMP = (610, 268)
CRATE_CENTRE = (300, 600)
CRATE_SIZE = (132, 112)
CART_CENTRE = (760, 560)
CART_SIZE = (230, 150)
# Where the crate sits once it is on the cart's bed.
CRATE_ON_CART = (752, 500)
LADDER_CENTRE = (300, 338)
LADDER_SIZE = (80, 300)


def cobbles(im):
    """The square's cobbles in perspective, lit from the lamp and the windows."""
    rnd = random.Random(61)
    ground = art.vertical_gradient((W, H - GROUND_Y), [(0.0, art.colour("storm_blue")), (1.0, art.colour("deep_blue"))])
    d = ImageDraw.Draw(ground)
    rows = 14
    for r in range(rows):
        t0, t1 = (r / rows) ** 1.6, ((r + 1) / rows) ** 1.6
        y0, y1 = t0 * (H - GROUND_Y), t1 * (H - GROUND_Y)
        size = 14 + 60 * t1
        x = -rnd.random() * size
        while x < W:
            shade = art.mix(art.PALETTE["storm_blue"], art.PALETTE["dusk_violet"], rnd.random() * 0.6)
            d.rounded_rectangle([x + 2, y0 + 1, x + size - 2, y1 - 1], radius=max(2, int(size / 6)), fill=shade + (255,),
                                outline=art.colour("night"))
            x += size
    im.alpha_composite(ground, (0, GROUND_Y))
    # Pools of light on the wet stones.
    art.glow(im, (LAMP[0], GROUND_Y + 120), 220, art.PALETTE["amber"], 90)
    art.glow(im, (250, GROUND_Y + 40), 160, art.PALETTE["amber"], 60)


def houses(im):
    """Tall narrow houses round the square's back and left, with lit windows and doors."""
    rnd = random.Random(62)
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    x = -20
    while x < 690:
        bw = rnd.randrange(90, 140)
        bh = rnd.randrange(150, 230)
        top = GROUND_Y - bh
        body = art.mix(art.PALETTE["deep_blue"], art.PALETTE["dusk_violet"], rnd.random() * 0.5)
        art.outlined(d, "polygon", [(x, top), (x + bw, top), (x + bw, GROUND_Y), (x, GROUND_Y)], body + (255,), ink)
        art.outlined(d, "polygon", [(x - 8, top + 2), (x + bw // 2, top - rnd.randrange(40, 70)), (x + bw + 8, top + 2)],
                     art.colour("wood_dark"), ink)
        for wy in range(top + 24, GROUND_Y - 70, 54):
            for wx in (x + 18, x + bw - 40):
                lit = rnd.random() < 0.55
                fill = art.colour("amber_light") if lit else art.colour("night")
                d.rectangle([wx, wy, wx + 22, wy + 30], fill=fill, outline=ink, width=2)
                d.line([(wx + 11, wy), (wx + 11, wy + 30)], fill=ink, width=2)
                if lit:
                    art.glow(im, (wx + 11, wy + 15), 30, art.PALETTE["amber"], 70)
                    d = ImageDraw.Draw(im)
        dx = x + bw // 2 - 16
        d.rectangle([dx, GROUND_Y - 56, dx + 32, GROUND_Y], fill=art.colour("wood"), outline=ink, width=2)
        x += bw + rnd.randrange(4, 16)


def harbour_side(im):
    """The harbour wall, the sea and the lighthouse on the right."""
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    sea_top = GROUND_Y - 40
    sea = art.vertical_gradient((W - 700, 40), [(0.0, art.colour("teal")), (1.0, art.colour("sea"))])
    im.alpha_composite(sea, (700, sea_top))
    d = ImageDraw.Draw(im)
    for k in range(6):
        y = sea_top + 6 + k * 6
        d.line([(710 + (k * 37) % 60, y), (W, y)], fill=art.colour("storm_blue", 160), width=1)
    # Quay wall of big stones along the water.
    art.outlined(d, "polygon", [(690, GROUND_Y - 6), (W, GROUND_Y - 6), (W, GROUND_Y + 14), (690, GROUND_Y + 14)],
                 art.colour("storm_blue"), ink)
    for x in range(700, W, 46):
        d.line([(x, GROUND_Y - 6), (x, GROUND_Y + 14)], fill=ink, width=2)
    # Lighthouse on the far mole.
    lx = 930
    art.outlined(d, "polygon", [(lx - 22, sea_top + 4), (lx - 12, sea_top - 200), (lx + 12, sea_top - 200), (lx + 22, sea_top + 4)],
                 art.colour("paper_dark"), ink)
    for k in range(3):
        y = sea_top - 170 + k * 60
        d.polygon([(lx - 15 + k * 2, y), (lx + 15 - k * 2, y), (lx + 16 - k * 2, y + 22), (lx - 16 + k * 2, y + 22)],
                  fill=art.colour("ember"))
    d.rectangle([lx - 14, sea_top - 222, lx + 14, sea_top - 200], fill=art.colour("amber_light"), outline=ink, width=2)
    art.outlined(d, "polygon", [(lx - 18, sea_top - 222), (lx, sea_top - 244), (lx + 18, sea_top - 222)], art.colour("ink"), ink)
    art.glow(im, (lx, sea_top - 211), 60, art.PALETTE["amber_light"], 200)


def lamp_post(im):
    """A cast-iron lamp post in the middle of the square."""
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    x, y = LAMP
    d.rectangle([x - 5, y + 30, x + 5, GROUND_Y + 150], fill=art.colour("silhouette"))
    d.rectangle([x - 14, GROUND_Y + 140, x + 14, GROUND_Y + 156], fill=art.colour("silhouette"))
    art.outlined(d, "polygon", [(x - 18, y - 26), (x + 18, y - 26), (x + 12, y + 26), (x - 12, y + 26)], art.colour("amber_light"), ink, width=3)
    art.outlined(d, "polygon", [(x - 24, y - 26), (x, y - 44), (x + 24, y - 26)], art.colour("silhouette"), ink)
    d.line([(x, y - 26), (x, y + 26)], fill=ink, width=2)


def airship_above(im):
    """The courier's airship moored over the roofs, its lamp lit, a line down to the square."""
    art.airship(im, (300, 96), 300, fill=art.colour("silhouette"))


def background():
    im = art.sky((W, H), seed=23, stars=30)
    airship_above(im)
    harbour_side(im)
    houses(im)
    cobbles(im)
    lamp_post(im)
    return im


def crate():
    """A cargo crate of planks with dark battens and a stencilled mark, and its shadow."""
    w, h = CRATE_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sh = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(sh).ellipse([6, h - 22, w - 6, h - 4], fill=(0, 0, 0, 150))
    im.alpha_composite(sh.filter(ImageFilter.GaussianBlur(4)))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    top = [(18, 14), (w - 6, 14), (w - 18, 30), (6, 30)]
    art.outlined(d, "polygon", top, art.colour("wood_light"), ink)
    front = [(6, 30), (w - 18, 30), (w - 18, h - 14), (6, h - 14)]
    art.outlined(d, "polygon", front, art.colour("wood"), ink)
    side = [(w - 18, 30), (w - 6, 14), (w - 6, h - 28), (w - 18, h - 14)]
    art.outlined(d, "polygon", side, art.colour("wood_dark"), ink)
    for y in range(44, h - 20, 16):
        d.line([(8, y), (w - 20, y)], fill=art.colour("wood_dark"), width=2)
    d.line([(8, 34), (w - 20, h - 18)], fill=art.colour("wood_dark"), width=6)
    d.line([(8, 34), (w - 20, h - 18)], fill=ink, width=2)
    d.rectangle([w // 2 - 30, 50, w // 2 - 2, 66], outline=art.colour("paper_dark"), width=2)
    d.ellipse([w // 2 + 4, 48, w // 2 + 24, 68], outline=art.colour("paper_dark"), width=2)
    return im


def cart():
    """A two-wheeled hand cart with a flat bed and shafts resting on the cobbles."""
    w, h = CART_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    # Shafts toward the left, resting on the ground.
    d.line([(10, h - 20), (70, 64)], fill=ink, width=9)
    d.line([(10, h - 20), (70, 64)], fill=art.colour("wood_light"), width=5)
    # The bed.
    art.outlined(d, "polygon", [(60, 48), (w - 8, 48), (w - 14, 76), (64, 76)], art.colour("wood"), ink, width=3)
    for x in range(80, w - 20, 26):
        d.line([(x, 50), (x, 74)], fill=art.colour("wood_dark"), width=2)
    d.line([(64, 52), (w - 12, 52)], fill=art.colour("wood_light"), width=2)
    # The wheel under the bed.
    cx, cy, r = 150, 100, 40
    d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=ink, width=10)
    d.ellipse([cx - r + 2, cy - r + 2, cx + r - 2, cy + r - 2], outline=art.colour("wood_light"), width=5)
    for k in range(6):
        a = k * math.pi / 3
        d.line([(cx, cy), (cx + (r - 4) * math.cos(a), cy + (r - 4) * math.sin(a))], fill=art.colour("wood_dark"), width=4)
    d.ellipse([cx - 8, cy - 8, cx + 8, cy + 8], fill=art.colour("brass"), outline=ink, width=2)
    return im


def lamp_glow():
    s = 180
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    art.glow(im, (s // 2, s // 2), s // 2 - 4, art.PALETTE["amber_light"], 160)
    return im


def ladder():
    """The rope ladder down from the airship's gondola, ending a little above the cobbles."""
    w, h = LADDER_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    for x in (16, w - 16):
        d.line([(x, 0), (x + (4 if x < w / 2 else -4), h - 6)], fill=ink, width=6)
        d.line([(x, 0), (x + (4 if x < w / 2 else -4), h - 6)], fill=art.colour("paper_dark"), width=3)
    for y in range(18, h - 4, 24):
        d.line([(18, y), (w - 18, y)], fill=ink, width=8)
        d.line([(18, y), (w - 18, y)], fill=art.colour("wood_light"), width=4)
    return im


def main():
    os.makedirs(ROOT, exist_ok=True)
    background().convert("RGB").save(os.path.join(ROOT, "background.jpg"), quality=90)
    crate().save(os.path.join(ROOT, "crate.png"), optimize=True)
    cart().save(os.path.join(ROOT, "cart.png"), optimize=True)
    lamp_glow().save(os.path.join(ROOT, "lamp_glow.png"), optimize=True)
    ladder().save(os.path.join(ROOT, "ladder.png"), optimize=True)
    print("lamp", LAMP, "crate centre", CRATE_CENTRE, "cart centre", CART_CENTRE, "crate on cart", CRATE_ON_CART,
          "ladder centre", LADDER_CENTRE)


if __name__ == "__main__":
    main()
