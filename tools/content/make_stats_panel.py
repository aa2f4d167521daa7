#!/usr/bin/python3
"""Makes the pictures of the game screen's managers with storm_art:
- assets/misc/stats/: the power icons (a brass medallion each: the lantern's flame and the gust's
  swirl, six frames each that flicker or turn), the off icon of a power still filling, their
  glows, the jewel flash, the help gauge (a lens filling with amber light, nine frames), the
  face of the clock over it (help_clock.png, a soft amber disc its pie shows while the lens
  fills again), its button (the lit lens with a magnifying glass), the gauge's brass rim (drawn over all), the find
  ring that points at a hint, and the use effects' big lantern light and wind swirl.
- assets/misc/progress/: the objectives button (a rolled chart with a brass cap) and the panel
  (a sheet of paper).
- assets/misc/skip/: the skip panel (a brass plate framing the button and the bar), its button (normal, hover, pressed,
  and the lit amber face of a charged skip with the glow around it), the amber charge bar and the brass bracket that
  covers the panel at rest."""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "misc")
ICON = 68


def save(im, *parts):
    path = os.path.join(ROOT, *parts)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    im.save(path)


def medallion(size=ICON, lit=True):
    """A round brass frame around a deep blue face."""
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    rim = art.colour("brass") if lit else art.colour("brass_dark")
    d.ellipse([1, 1, size - 2, size - 2], fill=rim, outline=art.colour("ink"), width=2)
    d.ellipse([5, 5, size - 6, size - 6], fill=art.colour("brass_light") if lit else art.colour("wood_dark"))
    face = art.vertical_gradient((size - 14, size - 14), [(0.0, art.PALETTE["deep_blue"]), (1.0, art.PALETTE["night"])])
    mask = Image.new("L", face.size, 0)
    ImageDraw.Draw(mask).ellipse([0, 0, face.size[0] - 1, face.size[1] - 1], fill=255)
    im.paste(face, (7, 7), mask)
    return im


def lantern_frame(n):
    im = medallion()
    c = ICON // 2
    flicker = 0.85 + 0.15 * math.sin(n * 1.7)
    art.glow(im, (c, c + 2), int(22 * flicker), art.PALETTE["amber_light"], 210)
    d = ImageDraw.Draw(im)
    # The lantern: a brass cap and base, glass sides, the flame.
    d.rectangle([c - 10, c - 16, c + 10, c - 12], fill=art.colour("brass_dark"))
    d.arc([c - 6, c - 24, c + 6, c - 12], 180, 360, fill=art.colour("brass"), width=2)
    d.rectangle([c - 9, c - 12, c + 9, c + 12], outline=art.colour("brass"), width=2, fill=art.colour("amber", 90))
    d.rectangle([c - 11, c + 12, c + 11, c + 16], fill=art.colour("brass_dark"))
    fh = int(9 * flicker)
    d.polygon([(c, c - fh), (c - 4, c + 6), (c + 4, c + 6)], fill=art.colour("amber_light"))
    d.polygon([(c, c - fh + 4), (c - 2, c + 5), (c + 2, c + 5)], fill=(255, 250, 220, 255))
    return im


def gust_frame(n):
    im = medallion()
    c = ICON // 2
    art.glow(im, (c, c), 20, art.PALETTE["teal"], 160)
    d = ImageDraw.Draw(im)
    turn = n * math.pi / 9
    for k in range(3):
        pts = []
        for i in range(14):
            t = i / 13
            a = turn + k * 2 * math.pi / 3 + t * 2.6
            r = 4 + t * 20
            pts.append((c + r * math.cos(a), c + r * math.sin(a)))
        d.line(pts, fill=art.colour("paper"), width=3, joint="curve")
    return im


def off_icon():
    im = medallion(lit=False)
    d = ImageDraw.Draw(im)
    c = ICON // 2
    d.ellipse([c - 12, c - 12, c + 12, c + 12], outline=art.colour("storm_blue"), width=2)
    return im


def halo(size, colour_rgb):
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    art.glow(im, (size // 2, size // 2), size // 2 - 2, colour_rgb, 235)
    return im


def gauge_frame(level, size=88):
    """The help lens: a dark glass that fills with amber light from the bottom."""
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.ellipse([4, 4, size - 5, size - 5], fill=art.colour("night"))
    fill = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    top = int(6 + (size - 12) * (1 - level))
    ImageDraw.Draw(fill).rectangle([0, top, size, size], fill=art.colour("amber", 220))
    fill = Image.alpha_composite(fill, art.vertical_gradient((size, size), [(0.0, (255, 214, 132, 0)), (1.0, (226, 98, 40, 90))]))
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).ellipse([6, 6, size - 7, size - 7], fill=255)
    im.paste(fill, (0, 0), Image.composite(mask, Image.new("L", (size, size), 0), fill.getchannel("A")))
    # A gleam on the glass.
    d = ImageDraw.Draw(im)
    d.arc([14, 12, size - 20, size - 26], 200, 260, fill=(255, 255, 255, 140), width=3)
    return im


def clock_face(size=64):
    """A soft amber disc, bright in the middle: the help clock's pie cuts its slice from it."""
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.ellipse([2, 2, size - 3, size - 3], fill=art.colour("amber_light", 120))
    art.glow(im, (size // 2, size // 2), size // 2, art.PALETTE["amber_light"], 110)
    return im


def help_button(size=88):
    im = gauge_frame(1.0, size)
    art.glow(im, (size // 2, size // 2), size // 2 - 6, art.PALETTE["amber_light"], 160)
    d = ImageDraw.Draw(im)
    c = size // 2
    d.ellipse([c - 16, c - 18, c + 10, c + 8], outline=art.colour("ink"), width=5)
    d.ellipse([c - 12, c - 14, c + 6, c + 4], fill=(255, 250, 220, 170))
    d.line([(c + 8, c + 6), (c + 20, c + 18)], fill=art.colour("ink"), width=7)
    return im


def rim(size=108):
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.ellipse([1, 1, size - 2, size - 2], fill=art.colour("brass"), outline=art.colour("ink"), width=2)
    d.ellipse([6, 6, size - 7, size - 7], outline=art.colour("brass_light"), width=2)
    d.ellipse([11, 11, size - 12, size - 12], fill=(0, 0, 0, 0), outline=art.colour("brass_dark"), width=2)
    hole = Image.new("L", (size, size), 255)
    ImageDraw.Draw(hole).ellipse([12, 12, size - 13, size - 13], fill=0)
    im.putalpha(Image.composite(im.getchannel("A"), Image.new("L", (size, size), 0), hole))
    for k in range(8):
        a = k * math.pi / 4
        x, y = size / 2 + (size / 2 - 5) * math.cos(a), size / 2 + (size / 2 - 5) * math.sin(a)
        d = ImageDraw.Draw(im)
        d.ellipse([x - 2, y - 2, x + 2, y + 2], fill=art.colour("brass_dark"))
    return im


def find_ring(size=120):
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    for r, a in ((56, 90), (50, 200), (44, 90)):
        d.ellipse([size / 2 - r, size / 2 - r, size / 2 + r, size / 2 + r], outline=art.colour("amber_light", a), width=3)
    return im.filter(ImageFilter.GaussianBlur(1))


def swirl(size=360):
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    c = size / 2
    for k in range(5):
        pts = []
        for i in range(40):
            t = i / 39
            a = k * 2 * math.pi / 5 + t * 4.0
            r = 12 + t * (size / 2 - 20)
            pts.append((c + r * math.cos(a), c + r * math.sin(a)))
        d.line(pts, fill=art.colour("paper", 170), width=6, joint="curve")
    return im.filter(ImageFilter.GaussianBlur(2))


def chart_button(size=64):
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    art.glow(im, (size // 2, size // 2), size // 2 - 2, art.PALETTE["amber"], 90)
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([10, 18, size - 10, size - 18], radius=10, fill=art.colour("paper"), outline=art.colour("ink"), width=2)
    for x in (10, size - 10):
        d.ellipse([x - 6, 16, x + 6, size - 16], fill=art.colour("brass"), outline=art.colour("ink"), width=2)
    for k in range(3):
        y = 26 + k * 6
        d.line([(20, y), (size - 20, y)], fill=art.colour("ink", 140), width=1)
    return im


def skip_plate():
    """The plate is drawn over the button and the charge bar: it frames them through two
    windows, the button's above and the bar's groove below."""
    im = art.brass((150, 78), rounded=12)
    holes = Image.new("L", im.size, 255)
    hd = ImageDraw.Draw(holes)
    hd.rounded_rectangle([8, 6, 126, 46], radius=11, fill=0)
    hd.rounded_rectangle([10, 53, 140, 65], radius=6, fill=0)
    im.putalpha(Image.composite(im.getchannel("A"), Image.new("L", im.size, 0), holes))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([6, 4, 128, 48], radius=12, outline=art.colour("brass_dark"), width=2)
    d.rounded_rectangle([8, 51, 142, 67], radius=7, outline=art.colour("brass_dark"), width=2)
    return im


def skip_button(state):
    w, h = 116, 38
    # The charged face is a deep, darkened ember, so that the white label reads on it at every
    # phase of the glow's pulse.
    tops = {"normal": ("teal", "sea"), "hi": ("ember", "amber"), "press": ("ember", "wood_dark"),
            "ready": (art.mix(art.PALETTE["ember"], art.PALETTE["wood_dark"], 0.3), "brass_dark")}
    a, b = (art.PALETTE.get(c, c) for c in tops[state])
    im = art.vertical_gradient((w, h), [(0.0, a), (1.0, b)])
    mask = Image.new("L", (w, h), 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, w - 1, h - 1], radius=10, fill=255)
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    out.paste(im, (0, 0), mask)
    ImageDraw.Draw(out).rounded_rectangle([0, 0, w - 1, h - 1], radius=10, outline=art.colour("brass_light"), width=2)
    return out


def skip_glow():
    """The light around a charged button: a soft amber rim a little larger than the button,
    clear over the button's face (116 x 38, centred), so that it never pales the label."""
    w, h = 140, 62
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    core = Image.new("L", (w, h), 0)
    ImageDraw.Draw(core).rounded_rectangle([10, 10, w - 11, h - 11], radius=14, fill=255)
    alpha = core.filter(ImageFilter.GaussianBlur(6))
    face = Image.new("L", (w, h), 255)
    ImageDraw.Draw(face).rounded_rectangle([12, 12, w - 13, h - 13], radius=10, fill=0)
    alpha = Image.composite(alpha, Image.new("L", (w, h), 0), face)
    light = Image.new("RGBA", (w, h), art.PALETTE["amber_light"] + (255,))
    light.putalpha(alpha)
    return light


def charge_bar():
    return art.vertical_gradient((126, 10), [(0.0, art.PALETTE["amber_light"]), (0.5, art.PALETTE["amber"]),
                                             (1.0, art.PALETTE["ember"])])


def skip_cover():
    im = art.brass((34, 120), rounded=8)
    d = ImageDraw.Draw(im)
    for y in (16, 104):
        d.ellipse([12, y - 5, 22, y + 5], fill=art.colour("brass_dark"), outline=art.colour("ink"))
    return im


def main():
    for n in range(6):
        save(lantern_frame(n), "stats", "icon_lantern", "%04d.png" % n)
        save(gust_frame(n), "stats", "icon_gust", "%04d.png" % n)
    save(off_icon(), "stats", "icon_off.png")
    save(halo(100, art.PALETTE["amber_light"]), "stats", "icon_lantern_glow.png")
    save(halo(100, art.PALETTE["teal"]), "stats", "icon_gust_glow.png")
    save(halo(84, (255, 244, 210)), "stats", "flash.png")
    for n in range(9):
        save(gauge_frame(n / 8), "stats", "help_fill%04d.png" % n)
    save(help_button(), "stats", "help_button.png")
    save(clock_face(), "stats", "help_clock.png")
    save(rim(), "stats", "tapa.png")
    save(find_ring(), "stats", "find_ring.png")
    save(halo(420, art.PALETTE["amber_light"]), "stats", "lantern_light.png")
    save(swirl(), "stats", "gust_swirl.png")
    save(chart_button(), "progress", "button.png")
    save(art.paper((440, 300), seed=11), "progress", "back.png")
    save(skip_plate(), "skip", "panel.png")
    for state in ("normal", "hi", "press", "ready"):
        save(skip_button(state), "skip", "skip_button_%s.png" % state)
    save(skip_glow(), "skip", "skip_button_glow.png")
    save(charge_bar(), "skip", "charge.png")
    save(skip_cover(), "skip", "cover.png")


if __name__ == "__main__":
    main()
