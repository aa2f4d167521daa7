#!/usr/bin/python3
"""Makes the pictures of the end-of-game and menu screens that show scores and pages, drawn with
storm_art so they match the main menu and the pause window: the large board of the high-score,
submission, instructions and more-games windows (storm blue under a brass rim with rivets), the
paper side note of the high-score window in two heights, the star that marks a score sent from an
account, the covers of the series' other games (a lighthouse, a train on a viaduct, a balloon
over the hills, the airship over the harbour) and the instructions' pictures (scenes of the demo
with the pointer showing what to do; the first page's is the still of its clip's last frame,
shown once the clip is over)."""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402
import make_crossing_frames as crossing  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "..", "assets")
HISCORE = os.path.join(ASSETS, "windows", "hiscore")
MORE = os.path.join(ASSETS, "windows", "more_tirel")
HELP = os.path.join(ASSETS, "windows", "instructions")


def board(w, h):
    """The pause panel's make without the wheel: a brass rim with rivets around a storm field."""
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rounded_rectangle([10, 12, w - 4, h - 2], radius=24, fill=(0, 0, 0, 160))
    im.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(6)))
    im.alpha_composite(art.brass((w - 14, h - 12), rounded=24), (2, 0))
    field = art.vertical_gradient((w - 46, h - 40), [(0.0, art.PALETTE["storm_blue"]), (0.45, art.PALETTE["deep_blue"]),
                                                    (1.0, art.PALETTE["night"])])
    mask = Image.new("L", field.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, field.size[0] - 1, field.size[1] - 1], radius=14, fill=255)
    field.putalpha(mask)
    art.glow(field, (field.size[0] // 2, 30), 260, art.PALETTE["teal"], 80)
    im.alpha_composite(field, (17, 14))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([17, 14, 17 + field.size[0] - 1, 14 + field.size[1] - 1], radius=14,
                        outline=art.colour("brass_dark"), width=2)
    for x, y in ((10, 6), (w - 26, 6), (10, h - 22), (w - 26, h - 22)):
        d.ellipse([x, y, x + 10, y + 10], fill=art.colour("brass_light"), outline=art.colour("brass_dark"), width=2)
    return im


def note(w, h, seed):
    """A sheet of the captain's paper pinned with a brass tack, slightly turned."""
    sheet = art.paper((w - 20, h - 20), seed=seed)
    ImageDraw.Draw(sheet).ellipse([sheet.size[0] // 2 - 7, 6, sheet.size[0] // 2 + 7, 20],
                                  fill=art.colour("brass_light"), outline=art.colour("brass_dark"), width=2)
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rectangle([14, 16, w - 4, h - 2], fill=(0, 0, 0, 140))
    im.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(5)))
    im.alpha_composite(sheet, (8, 8))
    return im.rotate(-1.5, resample=Image.BICUBIC)


def star(size=24):
    """A small amber star with a dark rim: a score sent from a player's account."""
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    c = size / 2
    pts = []
    for i in range(10):
        r = c - 1.5 if i % 2 == 0 else c * 0.45
        a = -math.pi / 2 + i * math.pi / 5
        pts.append((c + r * math.cos(a), c + r * math.sin(a)))
    art.outlined(d, "polygon", pts, art.colour("amber_light"), art.colour("brass_dark"), 2)
    return im


def framed(picture):
    """A picture in a thin brass frame."""
    w, h = picture.size
    im = art.brass((w + 16, h + 16), rounded=6)
    im.alpha_composite(picture.convert("RGBA"), (8, 8))
    ImageDraw.Draw(im).rectangle([7, 7, w + 8, h + 8], outline=art.colour("brass_dark"), width=2)
    return im


def cover_lighthouse(w, h):
    im = art.sky((w, h), seed=21, stars=40)
    d = ImageDraw.Draw(im)
    art.hills(im, int(h * 0.72), seed=22, fill=art.colour("silhouette"))
    sea = art.vertical_gradient((w, h - int(h * 0.8)), [(0.0, art.PALETTE["teal"]), (1.0, art.PALETTE["sea"])])
    im.alpha_composite(sea, (0, int(h * 0.8)))
    bx = int(w * 0.68)
    d.polygon([(bx - 16, int(h * 0.74)), (bx + 16, int(h * 0.74)), (bx + 9, int(h * 0.3)), (bx - 9, int(h * 0.3))],
              fill=art.colour("paper_dark"))
    for y in (0.4, 0.52, 0.64):
        d.rectangle([bx - 14, int(h * y), bx + 14, int(h * y) + 8], fill=art.colour("ember"))
    d.rectangle([bx - 12, int(h * 0.24), bx + 12, int(h * 0.3)], fill=art.colour("silhouette"))
    beam = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(beam).polygon([(bx, int(h * 0.27)), (0, int(h * 0.12)), (0, int(h * 0.36))],
                                 fill=art.colour("amber_light", 90))
    im.alpha_composite(beam.filter(ImageFilter.GaussianBlur(4)))
    art.glow(im, (bx, int(h * 0.27)), 30, art.PALETTE["amber_light"], 240)
    return im


def cover_train(w, h):
    im = art.sky((w, h), seed=31, stars=30)
    art.hills(im, int(h * 0.78), seed=32, fill=art.colour("deep_blue"))
    d = ImageDraw.Draw(im)
    deck = int(h * 0.55)
    d.rectangle([0, deck, w, deck + 10], fill=art.colour("silhouette"))
    for i in range(6):
        cx = 30 + i * (w - 60) // 5
        d.rectangle([cx - 10, deck, cx + 10, h], fill=art.colour("silhouette"))
        d.pieslice([cx + 10, deck + 6, cx + (w - 60) // 5 - 10, deck + 70], 180, 360, fill=art.colour("deep_blue"))
    tx = int(w * 0.3)
    d.rectangle([tx, deck - 34, tx + 70, deck - 2], fill=art.colour("silhouette"))
    d.rectangle([tx + 50, deck - 52, tx + 62, deck - 34], fill=art.colour("silhouette"))
    for k in range(3):
        d.rectangle([tx - 70 * (k + 1) - 6 * k, deck - 28, tx - 70 * k - 6 * (k + 1), deck - 2], fill=art.colour("silhouette"))
        d.rectangle([tx - 70 * (k + 1) - 6 * k + 10, deck - 22, tx - 70 * k - 6 * (k + 1) - 10, deck - 14],
                    fill=art.colour("amber_light"))
    smoke = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sd = ImageDraw.Draw(smoke)
    for k in range(5):
        sd.ellipse([tx + 50 - 18 * k, deck - 80 - 6 * k, tx + 80 - 18 * k, deck - 56 - 6 * k], fill=(200, 200, 210, 120))
    im.alpha_composite(smoke.filter(ImageFilter.GaussianBlur(5)))
    art.glow(im, (tx + 72, deck - 20), 16, art.PALETTE["amber_light"], 220)
    return im


def cover_balloon(w, h):
    im = art.sky((w, h), seed=41, stars=50)
    art.hills(im, int(h * 0.7), seed=42, fill=art.colour("dusk_violet"))
    art.hills(im, int(h * 0.82), seed=43, fill=art.colour("silhouette"))
    d = ImageDraw.Draw(im)
    cx, cy, r = int(w * 0.42), int(h * 0.36), int(h * 0.2)
    # The envelope: ember and amber gores, lit from the right.
    gores = Image.new("RGBA", (2 * r, 2 * r), art.colour("ember"))
    gd = ImageDraw.Draw(gores)
    for i in range(1, 6, 2):
        gd.rectangle([i * 2 * r // 6, 0, (i + 1) * 2 * r // 6, 2 * r], fill=art.colour("amber"))
    art.glow(gores, (int(r * 1.4), int(r * 0.6)), r, art.PALETTE["amber_light"], 120)
    mask = Image.new("L", (2 * r, 2 * r), 0)
    ImageDraw.Draw(mask).ellipse([0, 0, 2 * r - 1, 2 * r - 1], fill=255)
    im.paste(gores, (cx - r, cy - r), mask)
    d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=art.colour("brass_dark"), width=3)
    d.polygon([(cx - r + 8, cy + r // 2), (cx + r - 8, cy + r // 2), (cx + 14, cy + r + 26), (cx - 14, cy + r + 26)],
              fill=art.colour("ember"))
    d.rectangle([cx - 12, cy + r + 34, cx + 12, cy + r + 50], fill=art.colour("wood"))
    for dx in (-12, 12):
        d.line([(cx + dx, cy + r + 34), (cx + dx * 1.2, cy + r + 24)], fill=art.colour("ink"), width=2)
    return im


def cover_airship(w, h):
    # Drawn at twice the size (the harbour's houses are made for a whole scene), then reduced.
    big = art.sky((2 * w, 2 * h), seed=51, stars=80)
    art.harbour(big, int(2 * h * 0.82), seed=52)
    art.airship(big, (int(2 * w * 0.45), int(2 * h * 0.28)), int(2 * w * 0.36))
    return big.resize((w, h), Image.LANCZOS)


def pointer(d, x, y, scale=1.0):
    """The game's pointer: a brass arrow with a dark outline."""
    pts = [(0, 0), (0, 34), (9, 26), (16, 40), (22, 37), (15, 24), (27, 24)]
    pts = [(x + px * scale, y + py * scale) for px, py in pts]
    art.outlined(d, "polygon", pts, art.colour("brass_light"), art.colour("ink"), 2)


def scene_picture(scene, box, size, marks):
    """A part of a demo scene, scaled down, with the pointer and amber rings where to act."""
    path = os.path.join(ASSETS, "scenes", scene, "background.jpg")
    im = Image.open(path).convert("RGBA").crop(box).resize(size, Image.LANCZOS)
    d = ImageDraw.Draw(im)
    sx, sy = size[0] / (box[2] - box[0]), size[1] / (box[3] - box[1])
    for kind, x, y in marks:
        px, py = (x - box[0]) * sx, (y - box[1]) * sy
        if kind == "ring":
            d.ellipse([px - 26, py - 26, px + 26, py + 26], outline=art.colour("amber_light"), width=4)
        elif kind == "arrow":
            tx, ty = px, py
            d.line([(tx - 90, ty + 40), (tx - 10, ty + 6)], fill=art.colour("amber_light"), width=5)
            d.polygon([(tx, ty), (tx - 22, ty + 2), (tx - 12, ty + 18)], fill=art.colour("amber_light"))
        else:
            pointer(d, px, py, 1.1)
    return framed(im)


def main():
    for folder in (HISCORE, MORE, HELP):
        os.makedirs(folder, exist_ok=True)
    board(820, 620).save(os.path.join(HISCORE, "board.png"))
    note(230, 300, 61).save(os.path.join(HISCORE, "note.png"))
    note(230, 150, 62).save(os.path.join(HISCORE, "note_small.png"))
    star().save(os.path.join(HISCORE, "star.png"))
    board(760, 440).save(os.path.join(MORE, "page.png"))
    covers = (cover_lighthouse, cover_train, cover_balloon, cover_airship)
    for i, cover in enumerate(covers, start=1):
        framed(cover(380, 250)).save(os.path.join(MORE, "cover%d.png" % i))
    framed(crossing.last_frame()).save(os.path.join(HELP, "page0.png"))
    pages = [
        ("airship2", (100, 100, 900, 640), [("arrow", 560, 380), ("pointer", 560, 380)]),
        ("square", (100, 80, 900, 620), [("ring", 300, 420), ("pointer", 300, 420)]),
    ]
    for i, (scene, box, marks) in enumerate(pages, start=1):
        scene_picture(scene, box, (360, 240), marks).save(os.path.join(HELP, "page%d.png" % i))


if __name__ == "__main__":
    main()
