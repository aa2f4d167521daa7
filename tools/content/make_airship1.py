#!/usr/bin/python3
"""Makes the pictures of the airship's cabin, scene airship1, under assets/scenes/airship1/:
background.jpg (1024 x 768: the wooden cabin with two portholes on the storm, the light of the
hanging lantern (the lantern is made by make_scene_life.py), the captain's table and a dark doorway on the right), door.png (the door to the deck
that stands in the doorway), crank.png (the brass crank lying on the table) and crank_item.png
(the crank as the inventory shows it). All drawn with storm_art."""
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "scenes", "airship1")

W, H = 1024, 768
FLOOR_Y = 600
# The doorway on the right wall; door.png is drawn over it, centred at DOOR_CENTRE.
DOOR_BOX = (770, 236, 946, 604)
DOOR_SIZE = (DOOR_BOX[2] - DOOR_BOX[0], DOOR_BOX[3] - DOOR_BOX[1])
DOOR_CENTRE = ((DOOR_BOX[0] + DOOR_BOX[2]) // 2, (DOOR_BOX[1] + DOOR_BOX[3]) // 2)
# The table top the crank lies on.
TABLE_TOP = 520
CRANK_SIZE = (150, 96)
CRANK_CENTRE = (392, TABLE_TOP - 22)


def arched_mask(size, radius):
    """A mask of a doorway: a rectangle with a round arch as its top."""
    w, h = size
    mask = Image.new("L", size, 0)
    d = ImageDraw.Draw(mask)
    d.rectangle([0, radius, w - 1, h - 1], fill=255)
    d.ellipse([0, 0, w - 1, 2 * radius], fill=255)
    return mask


def walls():
    """Vertical planks for the walls, a curved hull rib on each side and ceiling beams."""
    # Horizontal planks, softened so the grain reads as wood rather than streaks.
    im = art.wood((W, H), seed=21, horizontal=True).filter(ImageFilter.GaussianBlur(0.8))
    # Calm the grain: a flat layer of the plank colour over it.
    im.alpha_composite(Image.new("RGBA", (W, H), art.colour("wood", 90)))
    # Dusk light: the wood darkens upward and toward the sides.
    shade = art.vertical_gradient((W, H), [(0.0, art.colour("night", 190)), (0.45, art.colour("night", 90)),
                                           (0.8, art.colour("night", 40)), (1.0, art.colour("night", 120))])
    im.alpha_composite(shade)
    d = ImageDraw.Draw(im)
    # Hull ribs curving in from the corners.
    for side in (0, 1):
        pts = []
        for i in range(0, 41):
            t = i / 40.0
            y = t * FLOOR_Y
            x = 70 * math.sin(t * math.pi) ** 0.6
            pts.append((x if side == 0 else W - x, y))
        edge = [(0 if side == 0 else W, 0)] + pts + [(0 if side == 0 else W, FLOOR_Y)]
        d.polygon(edge, fill=art.colour("wood_dark"))
        d.line(pts, fill=art.colour("wood_light"), width=3)
    # Ceiling beams.
    d.rectangle([0, 0, W, 46], fill=art.colour("wood_dark"))
    d.line([(0, 46), (W, 46)], fill=art.colour("wood_light"), width=2)
    for x in range(60, W, 190):
        d.polygon([(x, 46), (x + 36, 46), (x + 30, 70), (x + 6, 70)], fill=art.colour("wood_dark"))
    return im


def floor(im):
    """Floor boards in a soft perspective toward the back wall, with a skirting beam."""
    d = ImageDraw.Draw(im)
    d.rectangle([0, FLOOR_Y, W, H], fill=art.colour("wood"))
    rnd = random.Random(7)
    y, gap = FLOOR_Y, 10
    while y < H:
        shade = art.mix(art.PALETTE["wood"], art.PALETTE["wood_light"], rnd.random() * 0.4)
        d.rectangle([0, y, W, y + gap - 2], fill=shade + (255,))
        d.line([(0, y + gap - 1), (W, y + gap - 1)], fill=art.colour("wood_dark"), width=2)
        y += gap
        gap = int(gap * 1.25) + 1
    # Board joints fan out from the vanishing point above the centre.
    for i in range(-9, 10):
        d.line([(W / 2 + i * 30, FLOOR_Y), (W / 2 + i * 150, H)], fill=art.colour("wood_dark", 150), width=2)
    shade = art.vertical_gradient((W, H - FLOOR_Y), [(0.0, art.colour("night", 150)), (1.0, art.colour("night", 40))])
    im.alpha_composite(shade, (0, FLOOR_Y))
    d.rectangle([0, FLOOR_Y - 14, W, FLOOR_Y], fill=art.colour("wood_dark"))
    d.line([(0, FLOOR_Y - 14), (W, FLOOR_Y - 14)], fill=art.colour("brass_dark"), width=2)


def porthole(im, centre, radius, seed):
    """A round window in a brass ring with rivets, looking out on the storm and the rain."""
    cx, cy = centre
    size = (radius * 2, radius * 2)
    view = art.sky(size, seed=seed, stars=12)
    art.hills(view, int(radius * 1.55), seed=seed, fill=art.colour("silhouette"), roughness=18)
    rain = Image.new("RGBA", size, (0, 0, 0, 0))
    rd = ImageDraw.Draw(rain)
    rnd = random.Random(seed)
    for _ in range(70):
        x, y = rnd.randrange(-20, size[0]), rnd.randrange(size[1])
        rd.line([(x, y), (x + 6, y + 18)], fill=(200, 210, 235, 110), width=1)
    view.alpha_composite(rain)
    # The glass: a pale sheen across the upper left.
    sheen = Image.new("RGBA", size, (0, 0, 0, 0))
    ImageDraw.Draw(sheen).ellipse([radius * 0.2, radius * 0.15, radius * 1.0, radius * 0.8], fill=(255, 255, 255, 40))
    view.alpha_composite(sheen.filter(ImageFilter.GaussianBlur(10)))
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).ellipse([0, 0, size[0] - 1, size[1] - 1], fill=255)
    im.paste(view, (cx - radius, cy - radius), mask)
    d = ImageDraw.Draw(im)
    ring = 16
    d.ellipse([cx - radius - ring, cy - radius - ring, cx + radius + ring, cy + radius + ring],
              outline=art.colour("brass"), width=ring)
    d.ellipse([cx - radius - ring, cy - radius - ring, cx + radius + ring, cy + radius + ring],
              outline=art.colour("brass_dark"), width=3)
    d.ellipse([cx - radius - 2, cy - radius - 2, cx + radius + 2, cy + radius + 2], outline=art.colour("brass_light"), width=2)
    for k in range(12):
        a = k * math.pi / 6
        rx, ry = cx + math.cos(a) * (radius + ring / 2), cy + math.sin(a) * (radius + ring / 2)
        d.ellipse([rx - 3, ry - 3, rx + 3, ry + 3], fill=art.colour("brass_light"), outline=art.colour("brass_dark"))


def chart(im):
    """The navigation chart pinned to the left wall."""
    x, y, w, h = 108, 170, 150, 190
    page = art.paper((w, h), seed=9).rotate(3, expand=True, resample=Image.BICUBIC)
    d = ImageDraw.Draw(page)
    d.line([(20, 40), (60, 70), (90, 60), (125, 110)], fill=art.colour("ink", 200), width=2)
    for px, py in ((20, 40), (60, 70), (90, 60), (125, 110)):
        d.ellipse([px - 3, py - 3, px + 3, py + 3], fill=art.colour("ember"))
    d.arc([30, 110, 110, 180], 200, 340, fill=art.colour("teal"), width=2)
    im.alpha_composite(page, (x, y))
    ImageDraw.Draw(im).ellipse([x + 70, y + 2, x + 80, y + 12], fill=art.colour("brass"), outline=art.colour("ink"))


def lantern_light(im, x, top):
    """The warm light the hanging lantern throws on the wall, and its hook in the beam; the
    lantern itself is a scene object (make_scene_life.py) that swings from the hook."""
    art.glow(im, (x, top + 130), 260, art.PALETTE["amber"], 110)
    d = ImageDraw.Draw(im)
    d.ellipse([x - 5, top - 6, x + 5, top + 4], fill=art.colour("brass_dark"), outline=art.colour("ink"))


def doorway(im):
    """The dark opening on the right wall with its frame; the door object covers the opening."""
    x0, y0, x1, y1 = DOOR_BOX
    frame = 14
    d = ImageDraw.Draw(im)
    outer = arched_mask((x1 - x0 + 2 * frame, y1 - y0 + frame), (x1 - x0) // 2 + frame)
    frame_im = art.wood((x1 - x0 + 2 * frame, y1 - y0 + frame), seed=31, horizontal=False)
    im.paste(frame_im, (x0 - frame, y0 - frame), outer)
    inner = arched_mask(DOOR_SIZE, DOOR_SIZE[0] // 2)
    dark = art.vertical_gradient(DOOR_SIZE, [(0.0, art.PALETTE["night"]), (1.0, art.PALETTE["deep_blue"])])
    im.paste(dark, (x0, y0), inner)
    d.line([(x0 - frame, y1), (x1 + frame, y1)], fill=art.colour("brass_dark"), width=4)


def table(im):
    """The captain's table on the left, drawn in front of the wall."""
    d = ImageDraw.Draw(im)
    left, right = 170, 560
    # Shadow on the floor.
    shadow = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    ImageDraw.Draw(shadow).ellipse([left - 20, FLOOR_Y + 50, right + 30, FLOOR_Y + 110], fill=(0, 0, 0, 120))
    im.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(12)))
    for lx in (left + 24, right - 44):
        d.rectangle([lx, TABLE_TOP + 20, lx + 20, FLOOR_Y + 80], fill=art.colour("wood_dark"))
        d.line([(lx + 4, TABLE_TOP + 24), (lx + 4, FLOOR_Y + 76)], fill=art.colour("wood", 255), width=2)
    top = art.wood((right - left, 30), seed=17)
    im.alpha_composite(top, (left, TABLE_TOP - 10))
    d.rectangle([left, TABLE_TOP - 10, right, TABLE_TOP + 20], outline=art.colour("wood_dark"), width=2)
    d.rectangle([left + 6, TABLE_TOP + 20, right - 6, TABLE_TOP + 34], fill=art.colour("wood_dark"))
    # An inkwell and a candle stub on the far end, leaving room for the crank and the letter.
    d.rectangle([498, TABLE_TOP - 38, 522, TABLE_TOP - 10], fill=art.colour("ink"), outline=art.colour("brass_dark"))
    d.rectangle([504, TABLE_TOP - 46, 516, TABLE_TOP - 38], fill=art.colour("brass"))
    d.line([(512, TABLE_TOP - 46), (538, TABLE_TOP - 90)], fill=art.colour("paper"), width=3)


def vignette(im):
    mask = Image.new("L", (W, H), 0)
    ImageDraw.Draw(mask).ellipse([-160, -140, W + 160, H + 140], fill=255)
    mask = mask.filter(ImageFilter.GaussianBlur(90))
    dark = Image.new("RGBA", (W, H), art.colour("night", 230))
    dark.putalpha(Image.eval(mask, lambda v: int((255 - v) * 0.85)))
    im.alpha_composite(dark)


def background():
    im = walls()
    floor(im)
    porthole(im, (330, 250), 80, seed=41)
    porthole(im, (590, 250), 80, seed=43)
    chart(im)
    doorway(im)
    lantern_light(im, 460, 46)
    table(im)
    vignette(im)
    return im


def door():
    """The deck door: arched planks, brass hinges, a small round window and a ring handle."""
    w, h = DOOR_SIZE
    planks = art.wood((w, h), seed=33, horizontal=False).filter(ImageFilter.GaussianBlur(0.8))
    planks.alpha_composite(Image.new("RGBA", (w, h), art.colour("wood", 70)))
    d = ImageDraw.Draw(planks)
    for y in (70, h - 70):
        d.rectangle([0, y, w, y + 16], fill=art.colour("brass_dark"))
        d.line([(0, y + 2), (w, y + 2)], fill=art.colour("brass"), width=3)
        for x in range(12, w, 36):
            d.ellipse([x - 3, y + 5, x + 3, y + 11], fill=art.colour("brass_light"))
    # The little window shows the blue of the stormy deck.
    wx, wy, wr = w // 2, 120, 26
    d.ellipse([wx - wr - 6, wy - wr - 6, wx + wr + 6, wy + wr + 6], fill=art.colour("brass"), outline=art.colour("brass_dark"), width=2)
    d.ellipse([wx - wr, wy - wr, wx + wr, wy + wr], fill=art.colour("storm_blue"))
    d.arc([wx - wr + 6, wy - wr + 6, wx + wr - 10, wy + wr - 10], 190, 260, fill=(255, 255, 255, 160), width=3)
    # Ring handle.
    hx, hy = w - 34, h // 2 + 20
    d.ellipse([hx - 10, hy - 10, hx + 10, hy + 10], fill=art.colour("brass_dark"))
    d.ellipse([hx - 14, hy, hx + 14, hy + 30], outline=art.colour("brass_light"), width=4)
    shade = art.vertical_gradient((w, h), [(0.0, art.colour("night", 110)), (0.6, art.colour("night", 30)), (1.0, art.colour("night", 90))])
    planks.alpha_composite(shade)
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    out.paste(planks, (0, 0), arched_mask((w, h), w // 2))
    ImageDraw.Draw(out).arc([1, 1, w - 2, w - 2], 180, 360, fill=art.colour("wood_dark"), width=4)
    return out


def crank(size, shadow=True):
    """A hand crank: a square socket, a brass arm with a bend and a wooden grip."""
    w, h = size
    s = w / 150.0
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    if shadow:
        sh = Image.new("RGBA", size, (0, 0, 0, 0))
        # Tight under the socket and the arm: the crank lies on the table top.
        ImageDraw.Draw(sh).ellipse([8 * s, 64 * s, 124 * s, 82 * s], fill=(0, 0, 0, 140))
        im.alpha_composite(sh.filter(ImageFilter.GaussianBlur(max(1, int(4 * s)))))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    # The socket end: a ring with a square hole.
    sx, sy, sr = 30 * s, 56 * s, 20 * s
    # The arm from the socket to the grip, drawn as a thick outlined band.
    arm = [(sx, sy - 8 * s), (104 * s, 30 * s), (112 * s, 44 * s), (sx + 4 * s, sy + 10 * s)]
    art.outlined(d, "polygon", arm, art.colour("brass"), ink, width=max(1, int(2 * s)))
    d.line([(sx + 6 * s, sy - 4 * s), (104 * s, 34 * s)], fill=art.colour("brass_light"), width=max(1, int(3 * s)))
    d.ellipse([sx - sr, sy - sr, sx + sr, sy + sr], fill=art.colour("brass"), outline=ink, width=max(1, int(2 * s)))
    d.ellipse([sx - sr + 4 * s, sy - sr + 4 * s, sx + sr - 8 * s, sy + sr - 8 * s], outline=art.colour("brass_light"), width=max(1, int(2 * s)))
    q = 7 * s
    d.rectangle([sx - q, sy - q, sx + q, sy + q], fill=art.colour("ink"))
    # The grip: a wooden handle standing on the arm's end.
    gx, gy = 112 * s, 38 * s
    d.rounded_rectangle([gx - 11 * s, gy - 34 * s, gx + 11 * s, gy + 4 * s], radius=int(9 * s),
                        fill=art.colour("wood_light"), outline=ink, width=max(1, int(2 * s)))
    d.line([(gx - 4 * s, gy - 28 * s), (gx - 4 * s, gy - 4 * s)], fill=art.colour("paper_dark"), width=max(1, int(2 * s)))
    d.ellipse([gx - 6 * s, gy - 4 * s, gx + 6 * s, gy + 8 * s], fill=art.colour("brass_dark"), outline=ink)
    return im


def main():
    os.makedirs(ROOT, exist_ok=True)
    background().convert("RGB").save(os.path.join(ROOT, "background.jpg"), quality=90)
    door().save(os.path.join(ROOT, "door.png"), optimize=True)
    crank(CRANK_SIZE).save(os.path.join(ROOT, "crank.png"), optimize=True)
    crank((96, 62), shadow=False).save(os.path.join(ROOT, "crank_item.png"), optimize=True)
    print("door centre", DOOR_CENTRE, "size", DOOR_SIZE, "crank centre", CRANK_CENTRE, "size", CRANK_SIZE)


if __name__ == "__main__":
    main()
