#!/usr/bin/python3
"""Makes the diary's pictures with storm_art:
- assets/windows/diary/: the open journal on the desk (book.png), the chapters' photos
  (<chapter>_photo.png), the notes' plain scraps of paper (note_*.png), the map in its four weathers
  (map.png, map_sun.png, map_storm.png, map_thunder.png) and each area's mark over it in the same
  four, the areas' pictures (<area>_pic.png), the three paper notes beside the map
  (picturesnote_alpha.png, infonote_alpha.png, tireljewel_alpha.png), the ink stamps, the two
  ring markers (marcador_sup_alpha.png, marcador_inf_alpha.png), the clouds (cloud01.png ...,
  storm_cloud01.png ...), the page buttons (arrow and tab plates, three states each), the jewels
  page's jewels (coloured, and grey and faint for those not found: <jewel>_unfound.png), and the diary button's frames (button/book0000.png ...: the book opening).
- assets/windows/common/: the nine pieces of the resizable frame (frame_tl.png ... frame_br.png):
  brass corners with rivets, brass edges and a dark wooden centre.
- assets/misc/particles/: the map's rain streak (rain_streak.png).
"""
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "..", "assets")
DIARY = os.path.join(ASSETS, "windows", "diary")
COMMON = os.path.join(ASSETS, "windows", "common")
PARTS = os.path.join(ASSETS, "misc", "particles")

MAP_W, MAP_H = 440, 340
AREAS = {
    # name: (centre on the map relative to its top-left corner, kind of mark)
    "airship": ((120, 120), "ship"),
    "village": ((300, 230), "village"),
}


def save(im, folder, name):
    os.makedirs(folder, exist_ok=True)
    im.save(os.path.join(folder, name))


def soft_shadow(size, box, radius=10, alpha=120):
    sh = Image.new("RGBA", size, (0, 0, 0, 0))
    ImageDraw.Draw(sh).rounded_rectangle(box, radius=radius, fill=(0, 0, 0, alpha))
    return sh.filter(ImageFilter.GaussianBlur(8))


def book():
    """The open journal lying on a dark desk, filling the screen: two cream pages, a leather
    cover showing around them, the spine's shadow down the middle."""
    w, h = 1024, 768
    im = art.wood((w, h), seed=11)
    im.alpha_composite(Image.new("RGBA", (w, h), art.colour("night", 150)))
    im.alpha_composite(soft_shadow((w, h), [48, 44, w - 48, h - 36], 24, 170))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([40, 30, w - 40, h - 40], radius=22, fill=(78, 40, 28, 255), outline=(40, 20, 14, 255), width=4)
    for side in (0, 1):
        x0 = 62 if side == 0 else w // 2 + 4
        page = art.paper((w // 2 - 66, h - 112), seed=20 + side)
        # The stains only faintly: the page carries text.
        page.alpha_composite(Image.new("RGBA", page.size, art.colour("paper", 150)))
        ImageDraw.Draw(page).rectangle([0, 0, page.size[0] - 1, page.size[1] - 1], outline=art.colour("paper_dark"), width=3)
        im.alpha_composite(page, (x0, 50))
    spine = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sd = ImageDraw.Draw(spine)
    for i in range(30):
        a = int(110 * (1 - i / 30) ** 2)
        sd.line([(w // 2 - i, 50), (w // 2 - i, h - 62)], fill=(60, 40, 20, a))
        sd.line([(w // 2 + i, 50), (w // 2 + i, h - 62)], fill=(60, 40, 20, a))
    im.alpha_composite(spine)
    # A ribbon bookmark hanging from the top of the spine.
    d = ImageDraw.Draw(im)
    d.polygon([(w // 2 + 14, 40), (w // 2 + 30, 40), (w // 2 + 30, 150), (w // 2 + 22, 140), (w // 2 + 14, 150)],
              fill=(150, 30, 30, 255))
    return im.convert("RGB")


def photo(kind, seed):
    """A small photograph with a white border: the ship in the storm or the harbour at dusk."""
    pw, ph = 250, 180
    scene = art.sky((pw, ph), seed=seed, stars=20)
    if kind == "ship":
        art.airship(scene, (pw // 2, ph // 2 - 10), 150)
        art.hills(scene, ph - 30, seed=seed, fill=art.colour("sea"), roughness=10)
    else:
        art.glow(scene, (60, ph - 50), 50, art.PALETTE["amber"], 180)
        art.harbour(scene, ph - 20, seed=seed)
    # An old print: warm and a little faded.
    warm = Image.new("RGBA", scene.size, (200, 160, 100, 60))
    scene.alpha_composite(warm)
    out = Image.new("RGBA", (pw + 20, ph + 20), (238, 232, 214, 255))
    out.paste(scene, (10, 10))
    ImageDraw.Draw(out).rectangle([0, 0, pw + 19, ph + 19], outline=(170, 150, 110, 255), width=2)
    return out


def scrap(size, seed, lines=5):
    """A torn scrap of diary paper with lines of faint handwriting."""
    rnd = random.Random(seed)
    w, h = size
    im = art.paper(size, seed=seed)
    mask = Image.new("L", size, 0)
    pts = []
    for x in range(0, w + 1, 10):
        pts.append((x, rnd.randrange(0, 6)))
    for y in range(0, h + 1, 10):
        pts.append((w - rnd.randrange(0, 6), y))
    for x in range(w, -1, -10):
        pts.append((x, h - rnd.randrange(0, 6)))
    for y in range(h, -1, -10):
        pts.append((rnd.randrange(0, 6), y))
    ImageDraw.Draw(mask).polygon(pts, fill=255)
    im.putalpha(mask)
    d = ImageDraw.Draw(im)
    for i in range(lines):
        y = 18 + i * (h - 30) // max(1, lines)
        x = 14
        while x < w - 20:
            seg = rnd.randrange(8, 26)
            d.line([(x, y), (min(w - 14, x + seg), y + rnd.randrange(-1, 2))], fill=art.colour("ink", 70), width=1)
            x += seg + rnd.randrange(4, 9)
    return im


def map_picture(weather):
    """The map: parchment with the sea, the coast, the route of the crossing; in the weathers the
    parchment is lit by the sun, darkened by the storm, or flashed white by the thunder."""
    w, h = MAP_W, MAP_H
    im = art.paper((w, h), seed=31)
    d = ImageDraw.Draw(im)
    sea = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sd = ImageDraw.Draw(sea)
    sd.rectangle([10, 10, w - 10, h - 10], fill=art.colour("teal", 70))
    land = [(w - 10, 150), (330, 170), (270, 200), (240, 260), (200, 300), (180, h - 10), (w - 10, h - 10)]
    sd.polygon(land, fill=art.colour("paper_dark", 255))
    sea = sea.filter(ImageFilter.GaussianBlur(2))
    im.alpha_composite(sea)
    d = ImageDraw.Draw(im)
    d.line(land[:-1], fill=art.colour("ink", 160), width=2)
    # Waves and a dotted route from the open sea to the harbour.
    rnd = random.Random(32)
    for _ in range(22):
        x, y = rnd.randrange(30, 230), rnd.randrange(30, h - 40)
        d.arc([x, y, x + 16, y + 8], 200, 340, fill=art.colour("sea", 140), width=1)
    route = [(70, 80), (120, 120), (180, 160), (240, 200), (290, 225)]
    for (x0, y0), (x1, y1) in zip(route, route[1:]):
        for t in range(0, 10, 2):
            a, b = t / 10, (t + 1) / 10
            d.line([(x0 + (x1 - x0) * a, y0 + (y1 - y0) * a), (x0 + (x1 - x0) * b, y0 + (y1 - y0) * b)],
                   fill=(150, 30, 30, 200), width=2)
    # A compass rose.
    cx, cy = 60, h - 60
    for ang in range(0, 360, 90):
        r = math.radians(ang)
        d.polygon([(cx + 26 * math.cos(r), cy + 26 * math.sin(r)), (cx + 5 * math.cos(r + 1.57), cy + 5 * math.sin(r + 1.57)),
                   (cx + 5 * math.cos(r - 1.57), cy + 5 * math.sin(r - 1.57))], fill=art.colour("ink", 180))
    d.rectangle([2, 2, w - 3, h - 3], outline=art.colour("brass_dark"), width=4)
    return weathered(im, weather)


def weathered(im, weather):
    """The same picture in a weather: "" as it is, "_sun" warm and bright (drawn over the plain
    one as a shimmer), "_storm" dark and blue, "_thunder" washed with white light."""
    w, h = im.size
    alpha = im.getchannel("A")
    if weather == "_sun":
        layer = Image.new("RGBA", (w, h), (255, 200, 110, 70))
        out = Image.alpha_composite(im, layer)
        out = art.glow(out, (w - 60, 50), 90, art.PALETTE["amber_light"], 150)
    elif weather == "_storm":
        out = Image.alpha_composite(im, Image.new("RGBA", (w, h), art.colour("night", 120)))
    elif weather == "_thunder":
        out = Image.alpha_composite(im, Image.new("RGBA", (w, h), (235, 240, 255, 110)))
    else:
        out = im.copy()
    out.putalpha(alpha)
    return out


def area_mark(kind):
    """An area's mark on the map: a little airship or a cluster of houses with a lighthouse, in
    ink and brass."""
    w, h = 96, 72
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    if kind == "ship":
        art.airship(im, (w // 2 + 6, h // 2 - 6), 64, fill=art.colour("wood_dark"), lamp=True)
    else:
        d = ImageDraw.Draw(im)
        f = art.colour("wood_dark")
        for i, (x, bh) in enumerate([(14, 22), (34, 30), (54, 20)]):
            d.rectangle([x, h - 16 - bh, x + 16, h - 16], fill=f)
            d.polygon([(x - 3, h - 16 - bh), (x + 8, h - 28 - bh), (x + 19, h - 16 - bh)], fill=(150, 40, 30, 255))
            d.rectangle([x + 5, h - 10 - bh, x + 10, h - 4 - bh], fill=art.colour("amber_light"))
        d.polygon([(76, h - 16), (79, h - 58), (85, h - 58), (88, h - 16)], fill=f)
        art.glow(im, (82, h - 62), 10, art.PALETTE["amber_light"], 240)
    return im


def note_paper(size, seed, title_colour=None):
    """A paper note pinned beside the map, with a red pin at the top."""
    im = scrap(size, seed, lines=0)
    d = ImageDraw.Draw(im)
    w, _ = size
    d.ellipse([w // 2 - 7, 4, w // 2 + 7, 18], fill=(170, 30, 30, 255), outline=(90, 10, 10, 255))
    return im


def stamp(text_marks, seed, rgb=(150, 30, 30)):
    """A round ink stamp: two rings and marks around a star."""
    s = 96
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    c = rgb + (190,)
    d.ellipse([4, 4, s - 5, s - 5], outline=c, width=4)
    d.ellipse([16, 16, s - 17, s - 17], outline=c, width=2)
    rnd = random.Random(seed)
    for i in range(text_marks):
        a = 2 * math.pi * i / text_marks
        x, y = s / 2 + 36 * math.cos(a), s / 2 + 36 * math.sin(a)
        d.ellipse([x - 2, y - 2, x + 2, y + 2], fill=c)
    pts = []
    for i in range(10):
        r = 18 if i % 2 == 0 else 8
        a = math.pi / 2 + i * math.pi / 5
        pts.append((s / 2 + r * math.cos(a), s / 2 - r * math.sin(a)))
    d.polygon(pts, fill=c)
    # Ink that did not take everywhere.
    holes = Image.new("L", (s, s), 255)
    hd = ImageDraw.Draw(holes)
    for _ in range(30):
        x, y = rnd.randrange(s), rnd.randrange(s)
        hd.ellipse([x, y, x + 3, y + 3], fill=90)
    im.putalpha(Image.composite(im.getchannel("A"), Image.new("L", (s, s), 0), holes))
    return im


def marker(upper):
    """A ring marker over the current area: a dashed brass ring (upper) or an amber one (lower),
    drawn so that turning them against each other shows."""
    s = 84
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    c = art.colour("brass_light") if upper else art.colour("ember", 220)
    r = 38 if upper else 30
    n = 12 if upper else 8
    for i in range(n):
        a0 = 360 * i / n
        d.arc([s / 2 - r, s / 2 - r, s / 2 + r, s / 2 + r], a0, a0 + 360 / n * 0.6, fill=c, width=5 if upper else 4)
    return im


def cloud(seed, storm):
    """A soft cloud: pale and thin over the clear map, dark and heavy in the storm."""
    rnd = random.Random(seed)
    w, h = 150, 76
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    fill = art.colour("storm_blue", 210) if storm else (250, 248, 240, 150)
    for _ in range(7):
        cx, cy = rnd.randrange(35, w - 35), rnd.randrange(30, h - 22)
        rx, ry = rnd.randrange(20, 34), rnd.randrange(12, 20)
        d.ellipse([cx - rx, cy - ry, cx + rx, cy + ry], fill=fill)
    return im.filter(ImageFilter.GaussianBlur(5))


def plate(size, label_shape, state):
    """A small brass plate for the page buttons with an engraved shape: an arrow left or right,
    or a cross; over and down states are lighter and pressed."""
    im = art.brass(size, rounded=10)
    w, h = size
    d = ImageDraw.Draw(im)
    ink = art.colour("wood_dark")
    cx, cy = w / 2, h / 2
    if label_shape == "left":
        d.polygon([(cx - 12, cy), (cx + 8, cy - 12), (cx + 8, cy + 12)], fill=ink)
    elif label_shape == "right":
        d.polygon([(cx + 12, cy), (cx - 8, cy - 12), (cx - 8, cy + 12)], fill=ink)
    elif label_shape == "close":
        d.line([(cx - 9, cy - 9), (cx + 9, cy + 9)], fill=ink, width=4)
        d.line([(cx - 9, cy + 9), (cx + 9, cy - 9)], fill=ink, width=4)
    if state == "over":
        im = Image.alpha_composite(im, Image.new("RGBA", size, (255, 240, 200, 50)))
    elif state == "down":
        im = Image.alpha_composite(im, Image.new("RGBA", size, (0, 0, 0, 60)))
    mask = art.brass(size, rounded=10).getchannel("A")
    im.putalpha(mask)
    return im


def tab(size, state):
    """A leather tab on the edge of the book for the journal's pages."""
    w, h = size
    base = {"normal": (110, 52, 34), "over": (140, 70, 44), "down": (86, 40, 26)}[state]
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=10, fill=base + (255,), outline=(50, 24, 16, 255), width=3)
    d.line([(8, h - 8), (w - 8, h - 8)], fill=art.colour("brass", 200), width=2)
    return im


def jewel(rgb, seed):
    """A cut jewel: a faceted octagon with a highlight."""
    s = 72
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    pts = [(s / 2 + 30 * math.cos(a), s / 2 + 30 * math.sin(a)) for a in [i * math.pi / 4 + math.pi / 8 for i in range(8)]]
    d.polygon(pts, fill=rgb + (255,), outline=art.colour("ink"))
    inner = [(s / 2 + 15 * math.cos(a), s / 2 + 15 * math.sin(a)) for a in [i * math.pi / 4 + math.pi / 8 for i in range(8)]]
    d.polygon(inner, fill=tuple(min(255, c + 50) for c in rgb) + (255,))
    for p, q in zip(pts, inner):
        d.line([p, q], fill=art.colour("ink", 120), width=1)
    art.glow(im, (s / 2 - 8, s / 2 - 10), 10, (255, 255, 255), 220)
    return im


def jewel_unfound(im):
    """A jewel not found yet: the same cut in grey, faint, as an empty setting on the board."""
    grey = im.convert("LA").convert("RGBA")
    alpha = grey.getchannel("A").point(lambda a: a * 45 // 100)
    grey.putalpha(alpha)
    return grey


def diary_button_frames():
    """The diary button: a leather book, closed in frame 0, its cover lifting over the frames
    until it lies open with a glow on its pages."""
    frames = []
    n = 8
    s = 96
    for i in range(n):
        t = i / (n - 1)
        im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
        d = ImageDraw.Draw(im)
        # Glow of the pages as it opens.
        if t > 0:
            art.glow(im, (s // 2, s // 2), 40, art.PALETTE["amber_light"], int(170 * t))
            d = ImageDraw.Draw(im)
        # The back cover and the page block.
        d.rounded_rectangle([18, 22, 78, 80], radius=6, fill=(78, 40, 28, 255), outline=(40, 20, 14, 255), width=2)
        d.rectangle([22, 26, 74, 76], fill=art.colour("paper"))
        for k in range(5):
            d.line([(28, 34 + k * 8), (68, 34 + k * 8)], fill=art.colour("ink", 60), width=1)
        # The front cover, hinged at the left edge, narrowing as it turns.
        cw = int(56 * math.cos(t * math.pi * 0.85))
        lift = int(10 * math.sin(t * math.pi * 0.85))
        if cw >= 0:
            poly = [(20, 22), (20 + cw, 22 - lift), (20 + cw, 80 + lift), (20, 80)]
        else:
            poly = [(20 + cw, 22 - lift), (20, 22), (20, 80), (20 + cw, 80 + lift)]
        d.polygon(poly, fill=(110, 52, 34, 255), outline=(40, 20, 14, 255))
        if cw > 10:
            d.rectangle([20 + cw // 2 - 8, 44, 20 + cw // 2 + 8, 58], outline=art.colour("brass"), width=2)
        frames.append(im)
    return frames


def frame_pieces():
    """The nine pieces of the resizable frame, 24 pixels of brass rim around a wooden centre of
    64 by 64 that tiles."""
    b = 24
    rim = art.brass((3 * b, 3 * b), rounded=12)
    d = ImageDraw.Draw(rim)
    for (x, y) in [(b // 2, b // 2), (5 * b // 2, b // 2), (b // 2, 5 * b // 2), (5 * b // 2, 5 * b // 2)]:
        d.ellipse([x - 4, y - 4, x + 4, y + 4], fill=art.colour("brass_dark"), outline=art.colour("brass_light"))
    pieces = {
        "tl": rim.crop((0, 0, b, b)), "t": rim.crop((b, 0, 2 * b, b)), "tr": rim.crop((2 * b, 0, 3 * b, b)),
        "l": rim.crop((0, b, b, 2 * b)), "r": rim.crop((2 * b, b, 3 * b, 2 * b)),
        "bl": rim.crop((0, 2 * b, b, 3 * b)), "b": rim.crop((b, 2 * b, 2 * b, 3 * b)), "br": rim.crop((2 * b, 2 * b, 3 * b, 3 * b)),
    }
    centre = art.wood((64, 64), seed=41)
    centre.alpha_composite(Image.new("RGBA", (64, 64), art.colour("night", 90)))
    pieces["c"] = centre
    return pieces


def rain_streak():
    im = Image.new("RGBA", (6, 26), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    for y in range(26):
        a = int(255 * math.sin(math.pi * y / 25))
        d.point((3, y), fill=(220, 230, 255, a))
        d.point((2, y), fill=(220, 230, 255, a // 3))
    return im


def main():
    save(book(), DIARY, "book.jpg")
    save(photo("ship", 51), DIARY, "crossing_photo.png")
    save(photo("village", 52), DIARY, "harbour_photo.png")
    # The journal's notes are plain scraps (their texts are written over them, so no lines of
    # handwriting run through the words), each tall enough for its text at the journal's note
    # line height inside the 20 pixels the journal keeps free at the edges.
    for i, size in enumerate([(210, 190), (170, 150), (200, 130)], start=1):
        save(scrap(size, 60 + i, lines=0), DIARY, "note_%d.png" % i)
    base = map_picture("")
    for weather in ("", "_sun", "_storm", "_thunder"):
        save(weathered(base, weather) if weather else base, DIARY, "map%s.png" % weather)
    for name, (_, kind) in AREAS.items():
        mark = area_mark(kind)
        for weather in ("", "_sun", "_storm", "_thunder"):
            save(weathered(mark, weather), DIARY, "%s%s.png" % (name, weather))
    save(photo("ship", 53).resize((200, 148)), DIARY, "airship_pic.png")
    save(photo("village", 54).resize((200, 148)), DIARY, "village_pic.png")
    save(note_paper((240, 190), 71), DIARY, "picturesnote_alpha.png")
    save(note_paper((240, 170), 72), DIARY, "infonote_alpha.png")
    save(note_paper((240, 170), 73), DIARY, "tireljewel_alpha.png")
    save(stamp(16, 81), DIARY, "map_stamp.png")
    save(stamp(12, 82, (40, 60, 130)), DIARY, "info_stamp.png")
    save(stamp(8, 83, (30, 100, 60)), DIARY, "jewels_stamp.png")
    save(marker(True), DIARY, "marcador_sup_alpha.png")
    save(marker(False), DIARY, "marcador_inf_alpha.png")
    for i in range(1, 4):
        save(cloud(90 + i, False), DIARY, "cloud%02d.png" % i)
        save(cloud(90 + i, True), DIARY, "storm_cloud%02d.png" % i)
    for shape in ("left", "right", "close"):
        for state, suffix in (("normal", ""), ("over", "_over"), ("down", "_down")):
            save(plate((52, 44), shape, state), DIARY, "%s%s.png" % (shape, suffix))
    for state, suffix in (("normal", ""), ("over", "_over"), ("down", "_down")):
        save(tab((150, 44), state), DIARY, "tab%s.png" % suffix)
    for name, rgb in (("jewel_amber", (236, 164, 62)), ("jewel_teal", (32, 150, 160)), ("jewel_ruby", (170, 30, 50))):
        save(jewel(rgb, 1), DIARY, name + ".png")
        save(jewel_unfound(jewel(rgb, 1)), DIARY, name + "_unfound.png")
    for i, im in enumerate(diary_button_frames()):
        save(im, os.path.join(DIARY, "button"), "book%04d.png" % i)
    for name, im in frame_pieces().items():
        save(im, COMMON, "frame_%s.png" % name)
    save(rain_streak(), PARTS, "rain_streak.png")


if __name__ == "__main__":
    main()
