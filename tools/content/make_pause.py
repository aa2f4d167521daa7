#!/usr/bin/python3
"""Makes the pause window's pictures under assets/windows/pause/, the tutorial hint's board under
assets/windows/game/ and its spark under assets/misc/particles/, drawn with storm_art so they
match the main menu: a night veil that dims the game behind the pause window, the window's
panel (storm blue under a brass rim with rivets, a ship's wheel over the title), a smaller
board of the same make for the hint's text, and a warm amber spark for the hint particles. The
windows' buttons use the menu's brass plates."""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PAUSE = os.path.join(HERE, "..", "..", "assets", "windows", "pause")
PARTS = os.path.join(HERE, "..", "..", "assets", "misc", "particles")
GAME = os.path.join(HERE, "..", "..", "assets", "windows", "game")
W, H = 1024, 768
PANEL_W, PANEL_H = 420, 400


def veil():
    """The night over the paused game: see-through in the middle, darker toward the edges.
    Drawn at a quarter of the screen and scaled up by the window."""
    w, h = W // 4, H // 4
    im = Image.new("RGBA", (w, h), art.colour("night", 215))
    lift = Image.new("L", (w, h), 0)
    ImageDraw.Draw(lift).ellipse([w // 2 - 100, h // 2 - 80, w // 2 + 100, h // 2 + 80], fill=70)
    lift = lift.filter(ImageFilter.GaussianBlur(30))
    alpha = Image.eval(lift, lambda v: 215 - v)
    im.putalpha(alpha)
    return im


def wheel(d, cx, cy, r):
    """A ship's wheel: rim, hub and eight handles."""
    brass, dark = art.colour("brass"), art.colour("brass_dark")
    for i in range(8):
        a = i * math.pi / 4
        x0, y0 = cx + math.cos(a) * (r * 0.25), cy + math.sin(a) * (r * 0.25)
        x1, y1 = cx + math.cos(a) * (r * 1.35), cy + math.sin(a) * (r * 1.35)
        d.line([x0, y0, x1, y1], fill=dark, width=7)
        d.line([x0, y0, x1, y1], fill=brass, width=4)
        d.ellipse([x1 - 5, y1 - 5, x1 + 5, y1 + 5], fill=art.colour("wood_light"), outline=dark, width=2)
    d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=dark, width=9)
    d.ellipse([cx - r, cy - r, cx + r, cy + r], outline=brass, width=5)
    d.ellipse([cx - r * 0.3, cy - r * 0.3, cx + r * 0.3, cy + r * 0.3], fill=art.colour("brass_light"), outline=dark, width=2)


def panel():
    """The window's board: a storm-blue field lit from the top under a brass rim with rivets;
    a ship's wheel rests on the top edge above the title."""
    w, h = PANEL_W, PANEL_H
    top = 34  # room for the wheel above the board
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rounded_rectangle([10, top + 12, w - 6, h - 2], radius=22, fill=(0, 0, 0, 150))
    im.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(6)))
    rim = art.brass((w - 16, h - top - 10), rounded=22)
    im.alpha_composite(rim, (4, top))
    field = art.vertical_gradient((w - 44, h - top - 38), [(0.0, art.PALETTE["storm_blue"]), (0.5, art.PALETTE["deep_blue"]),
                                                          (1.0, art.PALETTE["night"])])
    mask = Image.new("L", field.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, field.size[0] - 1, field.size[1] - 1], radius=14, fill=255)
    field.putalpha(mask)
    art.glow(field, (field.size[0] // 2, 40), 170, art.PALETTE["teal"], 90)
    im.alpha_composite(field, (18, top + 14))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([18, top + 14, 18 + field.size[0] - 1, top + 14 + field.size[1] - 1], radius=14,
                        outline=art.colour("brass_dark"), width=2)
    for x, y in ((14, top + 10), (w - 30, top + 10), (14, h - 24), (w - 30, h - 24)):
        d.ellipse([x, y, x + 10, y + 10], fill=art.colour("brass_light"), outline=art.colour("brass_dark"), width=2)
    # A thin amber rule under the title.
    d.line([w // 2 - 120, top + 84, w // 2 + 120, top + 84], fill=art.colour("amber", 200), width=2)
    # The wheel stands on the rim, clear of the title below it.
    wheel(d, w // 2 - 4, top - 2, 20)
    return im


def hint_board():
    """The tutorial hint's board: the pause panel's make, wide and low, without the wheel."""
    w, h = 560, 250
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rounded_rectangle([8, 10, w - 4, h - 2], radius=20, fill=(0, 0, 0, 150))
    im.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(5)))
    im.alpha_composite(art.brass((w - 12, h - 10), rounded=20), (2, 0))
    field = art.vertical_gradient((w - 40, h - 34), [(0.0, art.PALETTE["storm_blue"]), (0.6, art.PALETTE["deep_blue"]),
                                                    (1.0, art.PALETTE["night"])])
    mask = Image.new("L", field.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, field.size[0] - 1, field.size[1] - 1], radius=12, fill=255)
    field.putalpha(mask)
    art.glow(field, (field.size[0] // 2, 20), 200, art.PALETTE["teal"], 80)
    im.alpha_composite(field, (16, 12))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([16, 12, 16 + field.size[0] - 1, 12 + field.size[1] - 1], radius=12,
                        outline=art.colour("brass_dark"), width=2)
    for x, y in ((10, 6), (w - 24, 6), (10, h - 20), (w - 24, h - 20)):
        d.ellipse([x, y, x + 8, y + 8], fill=art.colour("brass_light"), outline=art.colour("brass_dark"), width=2)
    return im


def spark():
    """A soft amber light with a bright core, for the tutorial hint's particles."""
    s = 32
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    halo = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    ImageDraw.Draw(halo).ellipse([4, 4, s - 5, s - 5], fill=art.colour("amber", 170))
    im.alpha_composite(halo.filter(ImageFilter.GaussianBlur(4)))
    core = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    ImageDraw.Draw(core).ellipse([12, 12, s - 13, s - 13], fill=art.colour("amber_light", 255))
    im.alpha_composite(core.filter(ImageFilter.GaussianBlur(1.5)))
    return im


def main():
    os.makedirs(PAUSE, exist_ok=True)
    os.makedirs(PARTS, exist_ok=True)
    os.makedirs(GAME, exist_ok=True)
    veil().save(os.path.join(PAUSE, "veil.png"))
    panel().save(os.path.join(PAUSE, "panel.png"))
    hint_board().save(os.path.join(GAME, "req_tutorial.png"))
    spark().save(os.path.join(PARTS, "tutorial_spark.png"))


if __name__ == "__main__":
    main()
