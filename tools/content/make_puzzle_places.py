#!/usr/bin/python3
"""Makes the pictures of the station, the telescope, the chest's coded lock and the collectables,
drawn with storm_art, and the station's track table:
- scenes/station/: background.jpg (the railway yard by the pier, its rails painted along the
  track table's segments), train.png, train_shadow.png, part_train.png (the engine's lamp),
  lever_*.png (the two point levers), points_<first|second>_<0|1>.png (each junction's blades
  set to its first or second branch), start_bell.png (the plate that rings the train off),
  exit.png; and the "track" table of
  the station's scene.lua (every segment's points one step of 10 apart), written in place;
- dot.png (the track editor's point marker, searched by name);
- scenes/ce_telescope/: background.jpg (the night sky and the telescope's frame),
  quarter_hole.png (a quarter of the dark around the round view), peephole.png (the brass ring),
  star.png, chart.png (the card with the constellation to find), exit.png;
- scenes/airship2/telescope.png: the brass telescope on the deck (the way to the sky);
- scenes/shop/: chest.png, chest_open.png, lock_panel.png and the lock's key, blank, good, bad and
  highlight images;
- scenes/square/: power_gust.png (the gust's brass wind rose), jewel_shard.png (a jewel shard),
  bolt_step.png (one step of the storm's lightning), station_sign.png (the way to the station);
- scenes/airship1/: lantern_spark.png (the lantern's power), lantern_shard.png (its jewel), and
  the captain's note: note_scrap.png (folded on the table), note_paper.png (the open page) and
  note_getting.png (the page on its way to the diary).
"""
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets")
W, H = 1024, 768
STEP = 10


def out(*parts):
    path = os.path.join(ASSETS, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    return path


def save(im, *parts):
    path = out(*parts)
    if path.endswith(".jpg"):
        im.convert("RGB").save(path, quality=90)
    else:
        im.save(path)


# --- the station's network --------------------------------------------------------------------

def resample(poly):
    """Points one step apart along a polyline."""
    pts = [poly[0]]
    carry = 0.0
    for (x0, y0), (x1, y1) in zip(poly, poly[1:]):
        seg = math.hypot(x1 - x0, y1 - y0)
        d = STEP - carry
        while d <= seg:
            t = d / seg
            pts.append((x0 + (x1 - x0) * t, y0 + (y1 - y0) * t))
            d += STEP
        carry = seg - (d - STEP)
    return pts


def arc(cx, cy, r, a0, a1, n=12):
    return [(cx + r * math.cos(a0 + (a1 - a0) * i / n), cy + r * math.sin(a0 + (a1 - a0) * i / n)) for i in range(n + 1)]


JUNCTION_A = (230, 560)
JUNCTION_B = (230, 360)
# Segments by number: (name, polyline, start links, end links, active start, active end).
# 0 climbs from the first points to the second; 1 runs down to the coal siding (dead end); 2 turns
# from the second points to the pier (the exit); 3 runs up to the broken bridge (dead end); 4-20
# hold the numbers up to the main line, 21, on which the train starts (the track puts a train
# back on segment 21): joined to nothing, they are not painted, so the yard shows only rails the
# train can take.
SEGMENTS = {
    0: ("upper_points", [JUNCTION_A, (230, 480), JUNCTION_B], [(21, False)], [(2, False), (3, False)], -1, -1),
    # The siding bends off west and down to its buffer by the yard's left edge, clear of the
    # inventory bar and the diary button below the scene.
    1: ("lower_points", [JUNCTION_A] + arc(230, 680, 120, -math.pi / 2, -math.pi * 0.65, 6)[1:] + [(72, 626)],
        [(21, False)], [], -1, -1),
    2: ("pier_points", [JUNCTION_B] + arc(330, 360, 100, math.pi, math.pi * 1.5, 10)[1:] + [(700, 260), (880, 260)],
        [(0, True)], [(-1, False)], -1, 0),
    3: ("bridge_points", [JUNCTION_B, (230, 260), (200, 160), (170, 110)], [(0, True)], [], -1, -1),
}
for k in range(4, 21):
    row, col = divmod(k - 4, 6)
    x0 = 420 + col * 95
    y0 = 440 + row * 40
    SEGMENTS[k] = ("", [(x0, y0), (x0 + 70, y0)], [], [], -1, -1)
SEGMENTS[21] = ("", [JUNCTION_A, (760, 560), (860, 600), (980, 600)], [(0, False), (1, False)], [], -1, -1)


def track_table():
    """The scene file's "track" table, one entry per segment."""
    lines = ["track = {"]
    for k in range(22):
        name, poly, lnk0, lnk1, c0, c1 = SEGMENTS[k]
        pts = resample(poly)
        SEGMENTS[k] = (name, poly, lnk0, lnk1, c0, c1, pts)
        p = ", ".join("{x_rational = %.1f, y_rational = %.1f}" % q for q in pts)
        l0 = ", ".join("{id = %d, back = %s}" % (i, "true" if b else "false") for i, b in lnk0)
        l1 = ", ".join("{id = %d, back = %s}" % (i, "true" if b else "false") for i, b in lnk1)
        lines.append("  -- segment %d (%d points)" % (k, len(pts)))
        lines.append('  {tramo = "%s", cur_lnk0 = %d, cur_lnk1 = %d, points = {%s}, lnk0 = {%s}, lnk1 = {%s}},'
                     % (name, c0, c1, p, l0, l1))
    lines.append("}")
    return "\n".join(lines) + "\n"


def rails(im, pts, broken=False):
    d = ImageDraw.Draw(im)
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        a = math.atan2(y1 - y0, x1 - x0)
        nx, ny = -math.sin(a), math.cos(a)
        mx, my = (x0 + x1) / 2, (y0 + y1) / 2
        d.line([(mx - nx * 11, my - ny * 11), (mx + nx * 11, my + ny * 11)], fill=art.colour("wood_dark"), width=5)
    for off in (-6, 6):
        line = [(x + 0, y + 0) for x, y in pts]
        shifted = []
        for i, (x, y) in enumerate(line):
            j = min(i + 1, len(line) - 1)
            k = max(i - 1, 0)
            a = math.atan2(line[j][1] - line[k][1], line[j][0] - line[k][0])
            shifted.append((x - math.sin(a) * off, y + math.cos(a) * off))
        d.line(shifted, fill=art.colour("brass_light"), width=2)


POINTS_SIZE = 120


def points(junction, chosen, others):
    """The blades of a junction set one way, in a square centred on it: the chosen branch's
    rails lit from the junction on, a red stop across each other branch."""
    im = Image.new("RGBA", (POINTS_SIZE, POINTS_SIZE), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    half = POINTS_SIZE / 2

    def local(p):
        return (p[0] - junction[0] + half, p[1] - junction[1] + half)

    def along(pts, n):
        return [local(p) for p in pts[:n]]

    lit = along(chosen, 5)
    d.line(lit, fill=art.colour("amber", 120), width=20)
    for off in (-6, 6):
        shifted = []
        for i, (x, y) in enumerate(lit):
            j, k = min(i + 1, len(lit) - 1), max(i - 1, 0)
            a = math.atan2(lit[j][1] - lit[k][1], lit[j][0] - lit[k][0])
            shifted.append((x - math.sin(a) * off, y + math.cos(a) * off))
        d.line(shifted, fill=art.colour("amber_light"), width=4)
    for pts in others:
        (x0, y0), (x1, y1) = local(pts[2]), local(pts[3])
        a = math.atan2(y1 - y0, x1 - x0)
        nx, ny = -math.sin(a), math.cos(a)
        d.line([(x0 - nx * 14, y0 - ny * 14), (x0 + nx * 14, y0 + ny * 14)], fill=art.colour("ink"), width=9)
        d.line([(x0 - nx * 12, y0 - ny * 12), (x0 + nx * 12, y0 + ny * 12)], fill=art.colour("ember"), width=5)
    return im


def start_plate():
    """The brass plate that sends the train off: a bell and what it does, in the menu's type."""
    from PIL import ImageFont
    plate = art.brass((214, 56), rounded=14)
    d = ImageDraw.Draw(plate)
    d.pieslice([12, 12, 44, 50], 180, 360, fill=art.colour("brass_dark"), outline=art.colour("ink"))
    d.rectangle([12, 30, 44, 36], fill=art.colour("brass_dark"), outline=art.colour("ink"))
    d.ellipse([24, 36, 32, 44], fill=art.colour("ink"))
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf", 21)
    d.text((54, 14), "Ring the bell", font=font, fill=art.colour("ink"))
    return plate


def write_track(track):
    """Puts the track table into the station's scene file, in place of the one it holds."""
    path = os.path.join(ASSETS, "scenes", "station", "scene.lua")
    with open(path) as f:
        lines = f.read().split("\n")
    start = lines.index("    track = {")
    end = lines.index("    },", start)
    body = ["    " + line for line in track.rstrip("\n").split("\n")]
    body[-1] += ","
    lines[start:end + 1] = body
    with open(path, "w") as f:
        f.write("\n".join(lines))


def station():
    write_track(track_table())
    im = art.sky((W, H), seed=31, stars=40)
    art.harbour(im, 300, seed=32)
    d = ImageDraw.Draw(im)
    # The sea behind the pier, the yard's gravel.
    d.rectangle([560, 230, W, 300], fill=art.colour("sea"))
    ground = art.vertical_gradient((W, H - 300), [(0.0, art.PALETTE["storm_blue"]), (1.0, art.PALETTE["night"])])
    im.alpha_composite(ground, (0, 300))
    d = ImageDraw.Draw(im)
    rnd = random.Random(33)
    for _ in range(900):
        x, y = rnd.randrange(W), rnd.randrange(300, H)
        d.point((x, y), fill=art.colour("dusk_violet"))
    # The pier's planks out to the water, the coal heap, the broken bridge.
    pier = art.wood((360, 60), seed=34)
    im.alpha_composite(pier, (620, 230))
    # The heap lies clear of the help lens at the screen's lower left corner.
    art.outlined(d, "polygon", [(380, 664), (384, 606), (410, 592), (438, 612), (442, 664)], art.colour("silhouette"))
    d.line([(150, 120), (120, 60)], fill=art.colour("wood"), width=10)
    d.line([(200, 120), (232, 70)], fill=art.colour("wood"), width=10)
    for k in list(range(4)) + [21]:
        rails(im, SEGMENTS[k][6])
    # The pier's lamp.
    art.glow(im, (900, 230), 60, art.PALETTE["amber"], 160)
    d = ImageDraw.Draw(im)
    d.rectangle([895, 200, 905, 250], fill=art.colour("ink"))
    save(im, "scenes", "station", "background.jpg")

    train = Image.new("RGBA", (84, 34), (0, 0, 0, 0))
    td = ImageDraw.Draw(train)
    art.outlined(td, "polygon", [(4, 6), (52, 6), (52, 28), (4, 28)], art.colour("teal"))
    art.outlined(td, "polygon", [(54, 10), (78, 10), (82, 17), (78, 24), (54, 24)], art.colour("brass"))
    td.rectangle([62, 2, 68, 10], fill=art.colour("ink"))
    for x in (10, 24, 38):
        td.rectangle([x, 11, x + 8, 19], fill=art.colour("amber_light"))
    save(train, "scenes", "station", "train.png")
    shadow = Image.new("RGBA", (96, 46), (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rounded_rectangle([8, 10, 88, 38], radius=10, fill=(0, 0, 0, 150))
    save(shadow.filter(ImageFilter.GaussianBlur(4)), "scenes", "station", "train_shadow.png")
    lamp = Image.new("RGBA", (40, 40), (0, 0, 0, 0))
    art.glow(lamp, (20, 20), 18, art.PALETTE["amber_light"], 255)
    save(lamp, "scenes", "station", "part_train.png")
    for state, angle in (("left", -0.5), ("right", 0.5)):
        lever = Image.new("RGBA", (60, 80), (0, 0, 0, 0))
        ld = ImageDraw.Draw(lever)
        ld.rectangle([14, 60, 46, 76], fill=art.colour("brass_dark"), outline=art.colour("ink"))
        tip = (30 + 40 * math.sin(angle), 64 - 50 * math.cos(angle))
        ld.line([(30, 64), tip], fill=art.colour("brass_light"), width=6)
        ld.ellipse([tip[0] - 7, tip[1] - 7, tip[0] + 7, tip[1] + 7], fill=art.colour("ember"), outline=art.colour("ink"))
        save(lever, "scenes", "station", "lever_%s.png" % state)
    save(start_plate(), "scenes", "station", "start_bell.png")
    for name, junction, branches in (("first", JUNCTION_A, (0, 1)), ("second", JUNCTION_B, (2, 3))):
        for state, chosen in enumerate(branches):
            save(points(junction, SEGMENTS[chosen][6], [SEGMENTS[k][6] for k in branches if k != chosen]),
                 "scenes", "station", "points_%s_%d.png" % (name, state))
    save(exit_arrow(), "scenes", "station", "exit.png")
    dot = Image.new("RGBA", (8, 8), (0, 0, 0, 0))
    ImageDraw.Draw(dot).ellipse([0, 0, 7, 7], fill=(255, 255, 255, 255))
    save(dot, "dot.png")


def exit_arrow():
    im = Image.new("RGBA", (90, 60), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    art.outlined(d, "polygon", [(10, 20), (50, 20), (50, 6), (84, 30), (50, 54), (50, 40), (10, 40)],
                 art.colour("brass_light"))
    return im.rotate(-90, expand=True)


# --- the telescope --------------------------------------------------------------------------

# The constellation to find and a second one; positions on the sky (scene pixels).
KITE = [(250, 300), (300, 250), (350, 300), (300, 390), (300, 340)]
ANCHOR = [(520, 520), (560, 470), (600, 520), (560, 560), (560, 420)]


def telescope():
    im = art.vertical_gradient((W, H), [(0.0, art.PALETTE["night"]), (1.0, art.PALETTE["deep_blue"])])
    d = ImageDraw.Draw(im)
    # The eyepiece's side panel.
    panel = art.wood((264, H), seed=41, horizontal=False)
    im.alpha_composite(panel, (760, 0))
    save(im, "scenes", "ce_telescope", "background.jpg")
    # A quarter of the dark: the hole's quarter-disc at the bottom-right corner (scaled 7.6).
    q = Image.new("RGBA", (140, 140), (6, 8, 18, 255))
    mask = Image.new("L", (140, 140), 255)
    r = 150 / 7.6
    ImageDraw.Draw(mask).ellipse([140 - r, 140 - r, 140 + r, 140 + r], fill=0)
    mask = mask.filter(ImageFilter.GaussianBlur(1))
    q.putalpha(mask)
    save(q, "scenes", "ce_telescope", "quarter_hole.png")
    ring = Image.new("RGBA", (316, 316), (0, 0, 0, 0))
    rd = ImageDraw.Draw(ring)
    rd.ellipse([2, 2, 313, 313], outline=art.colour("brass_dark"), width=10)
    rd.ellipse([6, 6, 309, 309], outline=art.colour("brass_light"), width=3)
    for a in range(0, 360, 30):
        t = math.radians(a)
        rd.line([(158 + 146 * math.cos(t), 158 + 146 * math.sin(t)), (158 + 154 * math.cos(t), 158 + 154 * math.sin(t))],
                fill=art.colour("ink"), width=2)
    save(ring, "scenes", "ce_telescope", "peephole.png")
    star = Image.new("RGBA", (16, 16), (0, 0, 0, 0))
    art.glow(star, (8, 8), 8, (255, 255, 255), 255)
    ImageDraw.Draw(star).ellipse([6, 6, 10, 10], fill=(255, 255, 255, 255))
    save(star, "scenes", "ce_telescope", "star.png")
    card = art.paper((220, 220), seed=42)
    cd = ImageDraw.Draw(card)
    cx = sum(x for x, _ in KITE) / len(KITE)
    cy = sum(y for _, y in KITE) / len(KITE)
    pts = [(110 + (x - cx) * 0.9, 110 + (y - cy) * 0.9) for x, y in KITE]
    cd.line([pts[0], pts[1], pts[2], pts[4], pts[0]], fill=art.colour("ink"), width=2)
    cd.line([pts[4], pts[3]], fill=art.colour("ink"), width=2)
    for x, y in pts:
        cd.ellipse([x - 6, y - 6, x + 6, y + 6], fill=art.colour("deep_blue"))
    save(card, "scenes", "ce_telescope", "chart.png")
    save(exit_arrow(), "scenes", "ce_telescope", "exit.png")
    scope = Image.new("RGBA", (140, 170), (0, 0, 0, 0))
    sd = ImageDraw.Draw(scope)
    for x in (30, 70, 110):
        sd.line([(70, 90), (x, 166)], fill=art.colour("wood_dark"), width=6)
    tube = [(14, 70), (120, 20), (128, 36), (22, 86)]
    art.outlined(sd, "polygon", tube, art.colour("brass"))
    sd.line([(20, 74), (122, 26)], fill=art.colour("brass_light"), width=3)
    sd.ellipse([116, 16, 136, 40], fill=art.colour("brass_dark"), outline=art.colour("ink"))
    save(scope, "scenes", "airship2", "telescope.png")


# --- the chest's lock ------------------------------------------------------------------------

def lock():
    for name, open_lid in (("chest.png", False), ("chest_open.png", True)):
        im = Image.new("RGBA", (170, 140), (0, 0, 0, 0))
        body = art.wood((150, 80), seed=51)
        im.alpha_composite(body, (10, 55))
        d = ImageDraw.Draw(im)
        d.rectangle([10, 55, 159, 134], outline=art.colour("ink"), width=3)
        if open_lid:
            art.outlined(d, "polygon", [(10, 55), (160, 55), (150, 8), (20, 8)], art.colour("wood_dark"))
            art.glow(im, (85, 50), 40, art.PALETTE["amber_light"], 200)
        else:
            art.outlined(d, "polygon", [(10, 55), (160, 55), (160, 35), (85, 22), (10, 35)], art.colour("wood"))
            d.rectangle([72, 48, 98, 76], fill=art.colour("brass"), outline=art.colour("ink"), width=2)
            d.ellipse([81, 56, 89, 64], fill=art.colour("ink"))
        for x in (10, 146):
            d.rectangle([x, 55, x + 14, 134], fill=art.colour("brass_dark"))
        # Small enough to stand on the bottom shelf.
        save(im.resize((110, 90), Image.LANCZOS), "scenes", "shop", name)
    panel = art.paper((640, 330), seed=52)
    pd = ImageDraw.Draw(panel)
    pd.rectangle([8, 8, 631, 321], outline=art.colour("brass_dark"), width=4)
    save(panel, "scenes", "shop", "lock_panel.png")
    key = art.brass((46, 46), rounded=10)
    save(key, "scenes", "shop", "lock_key.png")

    def mark(fill, outline):
        im = Image.new("RGBA", (34, 38), (0, 0, 0, 0))
        ImageDraw.Draw(im).rounded_rectangle([1, 1, 32, 36], radius=6, fill=fill, outline=outline, width=2)
        return im
    save(mark(art.colour("paper_dark", 120), art.colour("ink")), "scenes", "shop", "lock_blank.png")
    save(mark(art.colour("teal", 150), art.colour("teal")), "scenes", "shop", "lock_good.png")
    save(mark(art.colour("ember", 150), art.colour("ember")), "scenes", "shop", "lock_bad.png")
    save(mark(art.colour("amber_light", 200), art.colour("amber")), "scenes", "shop", "lock_highlight.png")


# --- collectables ----------------------------------------------------------------------------

def gem(size, colour_rgb, seed):
    w, h = size
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    art.glow(im, (w // 2, h // 2), min(w, h) // 2, colour_rgb, 160)
    d = ImageDraw.Draw(im)
    pts = [(w * 0.5, h * 0.1), (w * 0.85, h * 0.4), (w * 0.6, h * 0.9), (w * 0.3, h * 0.8), (w * 0.18, h * 0.38)]
    art.outlined(d, "polygon", pts, tuple(colour_rgb) + (255,))
    d.line([pts[0], (w * 0.5, h * 0.55), pts[2]], fill=(255, 255, 255, 150), width=2)
    d.line([(w * 0.5, h * 0.55), pts[4]], fill=(255, 255, 255, 110), width=1)
    return im


def collectables():
    rose = Image.new("RGBA", (72, 72), (0, 0, 0, 0))
    art.glow(rose, (36, 36), 34, art.PALETTE["amber_light"], 140)
    rd = ImageDraw.Draw(rose)
    rd.ellipse([14, 14, 58, 58], fill=art.colour("brass"), outline=art.colour("ink"), width=2)
    for k in range(4):
        a = k * math.pi / 2
        tip = (36 + 30 * math.cos(a), 36 + 30 * math.sin(a))
        side1 = (36 + 8 * math.cos(a + 1.2), 36 + 8 * math.sin(a + 1.2))
        side2 = (36 + 8 * math.cos(a - 1.2), 36 + 8 * math.sin(a - 1.2))
        art.outlined(rd, "polygon", [tip, side1, (36, 36), side2], art.colour("brass_light"))
    rd.arc([24, 24, 48, 48], 200, 480, fill=art.colour("teal"), width=3)
    save(rose, "scenes", "square", "power_gust.png")
    save(gem((40, 50), art.PALETTE["teal"], 1), "scenes", "square", "jewel_shard.png")
    save(gem((40, 50), art.PALETTE["teal"], 2), "scenes", "ce_telescope", "jewel_shard.png")
    save(gem((34, 42), art.PALETTE["amber"], 3), "scenes", "airship1", "lantern_shard.png")
    spark = Image.new("RGBA", (56, 56), (0, 0, 0, 0))
    art.glow(spark, (28, 28), 27, art.PALETTE["amber_light"], 255)
    sd = ImageDraw.Draw(spark)
    for k in range(8):
        a = k * math.pi / 4
        r = 22 if k % 2 == 0 else 12
        sd.line([(28, 28), (28 + r * math.cos(a), 28 + r * math.sin(a))], fill=(255, 240, 200, 255), width=2)
    save(spark, "scenes", "airship1", "lantern_spark.png")
    bolt = Image.new("RGBA", (32, 12), (0, 0, 0, 0))
    bd = ImageDraw.Draw(bolt)
    bd.rectangle([0, 3, 31, 8], fill=(150, 190, 255, 120))
    bd.rectangle([0, 5, 31, 6], fill=(255, 255, 255, 255))
    save(bolt.filter(ImageFilter.GaussianBlur(0.8)), "scenes", "square", "bolt_step.png")
    sign = Image.new("RGBA", (120, 170), (0, 0, 0, 0))
    gd = ImageDraw.Draw(sign)
    gd.rectangle([55, 40, 65, 168], fill=art.colour("wood_dark"))
    board = art.wood((110, 44), seed=61)
    sign.alpha_composite(board, (5, 20))
    gd.rectangle([5, 20, 114, 63], outline=art.colour("ink"), width=2)
    # A little engine painted on the board.
    gd.rectangle([30, 32, 64, 50], fill=art.colour("teal"), outline=art.colour("ink"))
    gd.rectangle([66, 36, 86, 50], fill=art.colour("brass"), outline=art.colour("ink"))
    gd.rectangle([72, 26, 78, 36], fill=art.colour("ink"))
    for x in (38, 56, 78):
        gd.ellipse([x - 5, 48, x + 5, 58], fill=art.colour("ink"))
    save(sign, "scenes", "square", "station_sign.png")


def note():
    scrap = Image.new("RGBA", (64, 48), (0, 0, 0, 0))
    sd = ImageDraw.Draw(scrap)
    art.outlined(sd, "polygon", [(4, 14), (56, 4), (60, 36), (8, 44)], art.colour("paper"))
    sd.line([(30, 9), (34, 40)], fill=art.colour("paper_dark"), width=2)
    for y in (18, 24, 30):
        sd.line([(12, y + 2), (26, y)], fill=art.colour("ink", 160), width=1)
    save(scrap, "scenes", "airship1", "note_scrap.png")
    page = art.paper((440, 320), seed=71)
    pd = ImageDraw.Draw(page)
    pd.line([(30, 50), (410, 50)], fill=art.colour("paper_dark"), width=2)
    pd.line([(30, 290), (410, 290)], fill=art.colour("paper_dark"), width=2)
    save(page, "scenes", "airship1", "note_paper.png")
    roll = Image.new("RGBA", (44, 44), (0, 0, 0, 0))
    art.glow(roll, (22, 22), 20, art.PALETTE["amber_light"], 150)
    rd = ImageDraw.Draw(roll)
    art.outlined(rd, "polygon", [(8, 12), (36, 8), (38, 34), (10, 38)], art.colour("paper"))
    save(roll, "scenes", "airship1", "note_getting.png")


if __name__ == "__main__":
    note()
    station()
    telescope()
    lock()
    collectables()
    print("station junctions: A", JUNCTION_A, "B", JUNCTION_B)
    print("segment 21:", len(SEGMENTS[21][6]), "points")
