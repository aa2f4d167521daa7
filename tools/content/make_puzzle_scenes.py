#!/usr/bin/python3
"""Makes the pictures of the village's puzzle places, drawn with storm_art:
- in the square (assets/scenes/square/): shop_door.png, the lit door of the chandler's shop with
  its hanging sign; map_board.png, the harbour's notice board with the travel chart;
  crate_rack.png, the rack of stacked crates by the houses (a grid object with three places);
  stack_crate.png, the small crate that stands in the rack, and stack_crate_item.png, its
  picture in the inventory;
- the travel map (assets/scenes/village_map/): background.jpg, the chart table in the harbour
  office; chart_RRCC.jpg, the 2 x 2 tiles (512 x 384 each) of the painted chart of the coast;
  device.png (the little airship that flies the trips), footprint.png (its trail), popup.png
  (the label under the frame), hilite.png (the glow on a hovered place), signal_inf.png and
  signal_sup.png (the two rings of the signal), pin.png (a place's pin), here.png (the
  you-are-here arrow over the current place), exit.png (the way back to the square);
- the shop (assets/scenes/shop/): background.jpg, the shop inside; chart_table.png, the table
  with the empty frame of the torn chart (the jigsaw's own picture); chart_00.png ..
  chart_05.png, the six torn pieces of the chart (3 across, 2 down; each 110 x 90);
  exit.png, the door back out.
Prints the places the scene files use."""
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "scenes")
SQUARE = os.path.join(ASSETS, "square")
MAP = os.path.join(ASSETS, "village_map")
SHOP = os.path.join(ASSETS, "shop")

W, H = 1024, 768
TILE_W, TILE_H = 512, 384
# The chart's places in map coordinates (the whole chart is 1024 x 768).
VILLAGE = (700, 470)
MOORING = (300, 250)
PIECE_W, PIECE_H = 110, 90


def save_png(im, folder, name):
    os.makedirs(folder, exist_ok=True)
    im.save(os.path.join(folder, name), optimize=True)


def save_jpg(im, folder, name):
    os.makedirs(folder, exist_ok=True)
    im.convert("RGB").save(os.path.join(folder, name), quality=90)


# The square.

def shop_door():
    w, h = 90, 150
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    art.glow(im, (w // 2, 100), 44, art.PALETTE["amber"], 120)
    d.rounded_rectangle([18, 52, w - 18, h - 2], radius=14, fill=art.colour("amber_light"), outline=ink, width=3)
    d.rectangle([24, 60, w - 24, h - 6], fill=art.colour("wood"), outline=ink, width=2)
    d.rectangle([30, 68, w - 30, 96], fill=art.colour("amber_light"), outline=ink, width=2)
    d.ellipse([w - 34, 110, w - 26, 118], fill=art.colour("brass"), outline=ink)
    # The hanging sign: a little chart on a bracket.
    d.line([(6, 8), (w - 6, 8)], fill=ink, width=4)
    for x in (20, w - 20):
        d.line([(x, 8), (x, 18)], fill=ink, width=2)
    sign = art.paper((w - 24, 30), seed=11)
    ImageDraw.Draw(sign).line([(8, 20), (24, 10), (40, 18), (58, 8)], fill=art.colour("teal"), width=3)
    im.alpha_composite(sign, (12, 18))
    d.rectangle([12, 18, w - 13, 47], outline=ink, width=2)
    return im


def map_board():
    w, h = 120, 170
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    for x in (22, w - 22):
        d.rectangle([x - 5, 60, x + 5, h - 2], fill=art.colour("wood_dark"), outline=ink)
    board = art.wood((w - 8, 86), seed=21)
    im.alpha_composite(board, (4, 4))
    d.rectangle([4, 4, w - 5, 89], outline=ink, width=3)
    chart = art.paper((w - 30, 62), seed=22)
    cd = ImageDraw.Draw(chart)
    cd.polygon([(0, 40), (20, 30), (40, 38), (60, 22), (90, 30), (90, 62), (0, 62)], fill=art.colour("teal", 200))
    cd.ellipse([56, 12, 64, 20], fill=art.colour("ember"))
    cd.line([(20, 18), (58, 16)], fill=art.colour("ink"), width=1)
    im.alpha_composite(chart, (15, 16))
    d.rectangle([15, 16, w - 16, 77], outline=art.colour("brass_dark"), width=2)
    return im


RACK_SIZE = (210, 250)
# Where the rack stands in the square (its centre).
RACK_CENTRE = (125, 540)
# The rack's three places, in the picture's own pixels: the two below, the one on top.
RACK_PLACES = [(12, 150, 100, 236), (110, 150, 198, 236), (60, 50, 150, 136)]
STACK_CRATE = (84, 74)


def crate_rack():
    w, h = RACK_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sh = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(sh).ellipse([0, h - 24, w, h], fill=(0, 0, 0, 140))
    im.alpha_composite(sh.filter(ImageFilter.GaussianBlur(5)))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    # Two big crates as the base and a pallet on them; the places are marked in chalk.
    for x0 in (4, 104):
        art.outlined(d, "polygon", [(x0, 142), (x0 + 100, 142), (x0 + 100, h - 8), (x0, h - 8)], art.colour("wood_dark"),
                     ink)
    d.rectangle([2, 136, w - 3, 146], fill=art.colour("wood_light"), outline=ink, width=2)
    d.rectangle([48, 138, 162, 146], fill=art.colour("wood"), outline=ink)
    d.line([(54, 40), (54, 138)], fill=ink, width=6)
    d.line([(156, 40), (156, 138)], fill=ink, width=6)
    d.line([(54, 40), (54, 138)], fill=art.colour("wood_light"), width=3)
    d.line([(156, 40), (156, 138)], fill=art.colour("wood_light"), width=3)
    d.rectangle([50, 36, 160, 44], fill=art.colour("wood_light"), outline=ink, width=2)
    for (x0, y0, x1, y1) in RACK_PLACES:
        d.rectangle([x0 + 6, y1 - 10, x1 - 6, y1 - 4], outline=art.colour("paper", 160), width=1)
    return im


def stack_crate(scale=1.0):
    w, h = int(STACK_CRATE[0] * scale), int(STACK_CRATE[1] * scale)
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    e = max(6, w // 8)
    art.outlined(d, "polygon", [(e, 2), (w - 2, 2), (w - e - 2, e + 2), (2, e + 2)], art.colour("wood_light"), ink)
    art.outlined(d, "polygon", [(2, e + 2), (w - e - 2, e + 2), (w - e - 2, h - 2), (2, h - 2)], art.colour("wood"), ink)
    art.outlined(d, "polygon", [(w - e - 2, e + 2), (w - 2, 2), (w - 2, h - e - 2), (w - e - 2, h - 2)],
                 art.colour("wood_dark"), ink)
    d.line([(4, e + 4), (w - e - 4, h - 4)], fill=art.colour("wood_dark"), width=max(2, w // 16))
    d.ellipse([w // 2 - 12, h // 2 - 4, w // 2 + 6, h // 2 + 14], outline=art.colour("ember"), width=2)
    return im


# The travel map.

def chart_world():
    """The whole painted chart of the coast, 1024 x 768: sea, coast, hills, the village and the
    mooring mast on the cliff, compass rose and dotted routes."""
    rnd = random.Random(31)
    im = art.paper((W, H), seed=32)
    d = ImageDraw.Draw(im)
    sea = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    sd = ImageDraw.Draw(sea)
    coast = [(0, 560)]
    for x in range(0, W + 40, 40):
        coast.append((x, 520 - 120 * math.sin(x / 260.0) - rnd.randrange(0, 30) + (x > 600) * 40))
    coast += [(W, H), (0, H)]
    sd.polygon(coast, fill=art.colour("teal", 170))
    sea = sea.filter(ImageFilter.GaussianBlur(3))
    im.alpha_composite(sea)
    d.line(coast[:-2], fill=art.colour("ink"), width=3)
    for k in range(12):
        y = 600 + k * 14
        d.arc([rnd.randrange(0, W - 80), y, rnd.randrange(80, 160) + rnd.randrange(0, W - 80), y + 14], 200, 340,
              fill=art.colour("sea"), width=2)
    # Hills inland.
    for k in range(9):
        x, y = 80 + k * 110, 200 + rnd.randrange(-40, 60)
        d.arc([x - 70, y - 40, x + 70, y + 40], 180, 360, fill=art.colour("wood", 200), width=3)
        d.arc([x - 40, y - 20, x + 40, y + 20], 190, 350, fill=art.colour("wood_light", 160), width=2)
    # The village: a cluster of roofs by the water.
    vx, vy = VILLAGE
    for k in range(7):
        hx, hy = vx - 60 + (k % 4) * 36, vy - 30 + (k // 4) * 34
        art.outlined(d, "polygon", [(hx, hy + 12), (hx + 14, hy), (hx + 28, hy + 12), (hx + 28, hy + 30), (hx, hy + 30)],
                     art.colour("ember"), art.colour("ink"))
    d.rectangle([vx + 70, vy - 40, vx + 84, vy + 10], fill=art.colour("paper"), outline=art.colour("ink"), width=2)
    d.polygon([(vx + 66, vy - 40), (vx + 77, vy - 56), (vx + 88, vy - 40)], fill=art.colour("ember"))
    # The mooring mast on the cliff, with the airship tied to it.
    mx, my = MOORING
    d.line([(mx, my + 40), (mx, my - 30)], fill=art.colour("ink"), width=5)
    d.polygon([(mx - 26, my + 44), (mx + 26, my + 44), (mx, my + 30)], fill=art.colour("wood_dark"))
    art.airship(im, (mx + 70, my - 40), 120, fill=art.colour("storm_blue"), lamp=False)
    # The route between them, dotted.
    for t in range(0, 101, 4):
        x = mx + (vx - mx) * t / 100.0
        y = my + (vy - my) * t / 100.0 - 60 * math.sin(math.pi * t / 100.0)
        d.ellipse([x - 2, y - 2, x + 2, y + 2], fill=art.colour("ink", 160))
    # A compass rose in the sea.
    cx, cy, r = 900, 660, 60
    for k in range(8):
        a = k * math.pi / 4
        rr = r if k % 2 == 0 else r * 0.55
        tip = (cx + rr * math.cos(a), cy + rr * math.sin(a))
        left = (cx + 10 * math.cos(a + math.pi / 2), cy + 10 * math.sin(a + math.pi / 2))
        right = (cx + 10 * math.cos(a - math.pi / 2), cy + 10 * math.sin(a - math.pi / 2))
        d.polygon([left, tip, right], fill=art.colour("brass" if k % 2 == 0 else "paper_dark"), outline=art.colour("ink"))
    d.ellipse([cx - 8, cy - 8, cx + 8, cy + 8], fill=art.colour("ember"), outline=art.colour("ink"))
    d.rectangle([2, 2, W - 3, H - 3], outline=art.colour("paper_dark"), width=6)
    return im


# The frame ends above the chart's pop-up, which the chart draws at (907.5, 601) below it.
FRAME_CENTRE = (512, 310)
FRAME_SIZE = (800, 450)


def map_background():
    """The chart table in the harbour office: dark wood, brass corners round the frame, a lamp."""
    im = art.wood((W, H), seed=41)
    dark = Image.new("RGBA", (W, H), art.colour("night", 120))
    im.alpha_composite(dark)
    d = ImageDraw.Draw(im)
    fx, fy = FRAME_CENTRE
    fw, fh = FRAME_SIZE
    x0, y0, x1, y1 = fx - fw // 2, fy - fh // 2, fx + fw // 2, fy + fh // 2
    d.rectangle([x0 - 18, y0 - 18, x1 + 18, y1 + 18], fill=art.colour("wood_dark"), outline=art.colour("ink"), width=4)
    d.rectangle([x0 - 4, y0 - 4, x1 + 4, y1 + 4], fill=art.colour("night"), outline=art.colour("brass"), width=3)
    for (cx, cy) in ((x0 - 10, y0 - 10), (x1 + 10, y0 - 10), (x0 - 10, y1 + 10), (x1 + 10, y1 + 10)):
        im.alpha_composite(art.brass((30, 30), rounded=6), (cx - 15, cy - 15))
    art.glow(im, (90, 70), 160, art.PALETTE["amber"], 70)
    return im


def device():
    im = Image.new("RGBA", (70, 44), (0, 0, 0, 0))
    art.airship(im, (40, 16), 52, fill=art.colour("ember"), lamp=True)
    ImageDraw.Draw(im).ellipse([14, 4, 64, 28], outline=art.colour("ink"), width=2)
    return im


def footprint():
    im = Image.new("RGBA", (18, 18), (0, 0, 0, 0))
    art.glow(im, (9, 9), 8, art.PALETTE["amber_light"], 220)
    return im


def popup():
    w, h = 150, 80
    im = art.paper((w, h), seed=51)
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, w - 1, h - 1], radius=12, fill=255)
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    dark = Image.new("RGBA", (w, h), art.colour("deep_blue", 230))
    out.paste(dark, (0, 0), mask)
    ImageDraw.Draw(out).rounded_rectangle([1, 1, w - 2, h - 2], radius=12, outline=art.colour("brass"), width=3)
    return out


def hilite():
    im = Image.new("RGBA", (150, 150), (0, 0, 0, 0))
    art.glow(im, (75, 75), 72, art.PALETTE["amber_light"], 150)
    ImageDraw.Draw(im).ellipse([24, 24, 126, 126], outline=art.colour("amber_light", 220), width=3)
    return im


def signal_ring(inner):
    s = 90
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    r = 26 if inner else 40
    c = s // 2
    for k in range(6 if inner else 8):
        a0 = k * 360 / (6 if inner else 8)
        d.arc([c - r, c - r, c + r, c + r], a0, a0 + (36 if inner else 28), fill=art.colour("ember" if inner else "brass"),
              width=6 if inner else 5)
    return im


def pin():
    im = Image.new("RGBA", (40, 56), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.polygon([(8, 20), (32, 20), (20, 54)], fill=art.colour("ember"), outline=art.colour("ink"))
    d.ellipse([4, 2, 36, 34], fill=art.colour("ember"), outline=art.colour("ink"), width=3)
    d.ellipse([13, 11, 27, 25], fill=art.colour("amber_light"))
    return im


def here_arrow():
    im = Image.new("RGBA", (44, 60), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    art.glow(im, (22, 44), 18, art.PALETTE["amber_light"], 160)
    art.outlined(d, "polygon", [(10, 4), (34, 4), (34, 30), (42, 30), (22, 56), (2, 30), (10, 30)],
                 art.colour("brass_light"), art.colour("ink"), width=3)
    return im


def exit_arrow(label_colour="amber"):
    w, h = 120, 70
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    art.outlined(d, "polygon", [(4, h // 2), (44, 4), (44, 20), (w - 6, 20), (w - 6, h - 20), (44, h - 20), (44, h - 4)],
                 art.colour(label_colour), art.colour("ink"), width=3)
    return im


# The shop.

TABLE_CENTRE = (512, 560)
TABLE_SIZE = (900, 330)
# The chart's frame on the table, in screen pixels: 3 x 2 pieces of PIECE_W x PIECE_H.
FRAME_LEFT, FRAME_TOP = 560, 430


def shop_background():
    im = art.vertical_gradient((W, H), [(0.0, art.PALETTE["deep_blue"]), (1.0, art.PALETTE["night"])])
    d = ImageDraw.Draw(im)
    rnd = random.Random(61)
    # Shelves with jars, rope coils and lanterns.
    for row, y in enumerate((120, 230, 340)):
        d.rectangle([40, y, W - 40, y + 12], fill=art.colour("wood"), outline=art.colour("ink"), width=2)
        x = 60 + row * 20
        while x < W - 100:
            kind = rnd.randrange(3)
            if kind == 0:
                art.outlined(d, "polygon", [(x, y), (x + 30, y), (x + 26, y - 50), (x + 4, y - 50)],
                             art.colour("teal", 220), art.colour("ink"))
            elif kind == 1:
                d.ellipse([x, y - 36, x + 44, y], outline=art.colour("paper_dark"), width=6)
            else:
                d.rectangle([x + 6, y - 44, x + 30, y], fill=art.colour("brass_dark"), outline=art.colour("ink"), width=2)
                art.glow(im, (x + 18, y - 22), 22, art.PALETTE["amber"], 120)
            x += rnd.randrange(60, 110)
    # A window with the storm outside.
    d.rectangle([820, 420, 980, 560], fill=art.colour("storm_blue"), outline=art.colour("wood_dark"), width=10)
    d.line([(900, 420), (900, 560)], fill=art.colour("wood_dark"), width=6)
    art.glow(im, (200, 80), 220, art.PALETTE["amber"], 60)
    return im


def chart_table():
    """The table top with the empty frame the chart goes into, the scattered-pieces side left."""
    w, h = TABLE_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    top = art.wood((w, h - 40), seed=71, horizontal=True)
    im.alpha_composite(top, (0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    d.rectangle([0, 0, w - 1, h - 41], outline=ink, width=4)
    d.rectangle([0, h - 40, w - 1, h - 1], fill=art.colour("wood_dark"), outline=ink, width=3)
    # The frame, in table pixels.
    ox = FRAME_LEFT - (TABLE_CENTRE[0] - w // 2)
    oy = FRAME_TOP - (TABLE_CENTRE[1] - h // 2)
    d.rectangle([ox - 10, oy - 10, ox + 3 * PIECE_W + 10, oy + 2 * PIECE_H + 10], fill=art.colour("brass_dark"),
                outline=ink, width=3)
    d.rectangle([ox, oy, ox + 3 * PIECE_W, oy + 2 * PIECE_H], fill=art.colour("night"), outline=art.colour("brass"),
                width=2)
    for c in range(1, 3):
        d.line([(ox + c * PIECE_W, oy), (ox + c * PIECE_W, oy + 2 * PIECE_H)], fill=art.colour("storm_blue"), width=1)
    d.line([(ox, oy + PIECE_H), (ox + 3 * PIECE_W, oy + PIECE_H)], fill=art.colour("storm_blue"), width=1)
    return im


def torn_chart():
    """The whole chart before it was torn: 330 x 180, the coast and the route."""
    w, h = 3 * PIECE_W, 2 * PIECE_H
    small = chart_world().resize((w, h), Image.LANCZOS)
    return small


def chart_pieces():
    whole = torn_chart()
    rnd = random.Random(81)
    pieces = []
    for r in range(2):
        for c in range(3):
            piece = whole.crop((c * PIECE_W, r * PIECE_H, (c + 1) * PIECE_W, (r + 1) * PIECE_H)).convert("RGBA")
            # Torn edges: nibble the border.
            mask = Image.new("L", (PIECE_W, PIECE_H), 255)
            md = ImageDraw.Draw(mask)
            for k in range(40):
                side = rnd.randrange(4)
                t = rnd.randrange(0, PIECE_W if side < 2 else PIECE_H)
                rr = rnd.randrange(2, 5)
                x, y = ((t, 0) if side == 0 else (t, PIECE_H - 1) if side == 1 else (0, t) if side == 2
                        else (PIECE_W - 1, t))
                md.ellipse([x - rr, y - rr, x + rr, y + rr], fill=0)
            piece.putalpha(mask)
            ImageDraw.Draw(piece).rectangle([0, 0, PIECE_W - 1, PIECE_H - 1], outline=art.colour("paper_dark", 120))
            pieces.append(piece)
    return pieces


def shop_door_out():
    return exit_arrow("brass")


def main():
    save_png(shop_door(), SQUARE, "shop_door.png")
    save_png(map_board(), SQUARE, "map_board.png")
    save_png(crate_rack(), SQUARE, "crate_rack.png")
    save_png(stack_crate(), SQUARE, "stack_crate.png")
    save_png(stack_crate(0.9), SQUARE, "stack_crate_item.png")

    world = chart_world()
    for r in range(2):
        for c in range(2):
            tile = world.crop((c * TILE_W, r * TILE_H, (c + 1) * TILE_W, (r + 1) * TILE_H))
            save_jpg(tile, MAP, "chart_%02d%02d.jpg" % (r, c))
    save_jpg(map_background(), MAP, "background.jpg")
    save_png(device(), MAP, "device.png")
    save_png(footprint(), MAP, "footprint.png")
    save_png(popup(), MAP, "popup.png")
    save_png(hilite(), MAP, "hilite.png")
    save_png(signal_ring(True), MAP, "signal_inf.png")
    save_png(signal_ring(False), MAP, "signal_sup.png")
    save_png(pin(), MAP, "pin.png")
    save_png(here_arrow(), MAP, "here.png")
    save_png(exit_arrow(), MAP, "exit.png")

    save_jpg(shop_background(), SHOP, "background.jpg")
    save_png(chart_table(), SHOP, "chart_table.png")
    for k, piece in enumerate(chart_pieces()):
        save_png(piece, SHOP, "chart_%02d.png" % k)
    save_png(shop_door_out(), SHOP, "exit.png")
    print("rack centre", RACK_CENTRE, "village", VILLAGE, "mooring", MOORING, "frame", FRAME_CENTRE, FRAME_SIZE, "table", TABLE_CENTRE,
          "chart frame", (FRAME_LEFT, FRAME_TOP), "rack places", RACK_PLACES)


if __name__ == "__main__":
    main()
