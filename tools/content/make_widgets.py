#!/usr/bin/python3
"""Makes the pictures of the game's widgets, drawn with storm_art so they match the menu:
the players and options windows' board (assets/windows/widgets/): a storm-blue panel under a
brass rim, the list's row plates (off, on, pointer over each), the scroll arrows, the name
line's paper field, small brass plates for the windows' buttons, the check box, the volume
slider's rail and thumb, and the combo box's choice plate; the highlight's shine frames
(assets/misc/highlight/); the menu's animated play button: its glint frames and the click mask
of its plate (assets/windows/menu/)."""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "..", "assets")
WIDGETS = os.path.join(ASSETS, "windows", "widgets")
SHINE = os.path.join(ASSETS, "misc", "highlight")
MENU = os.path.join(ASSETS, "windows", "menu")


def save(im, *path):
    im.save(os.path.join(*path))


def panel(w, h):
    """A storm-blue board under a brass rim with rivets."""
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rounded_rectangle([8, 10, w - 4, h - 2], radius=22, fill=(0, 0, 0, 150))
    im.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(6)))
    im.alpha_composite(art.brass((w - 12, h - 12), rounded=22), (2, 2))
    field = art.vertical_gradient((w - 44, h - 44), [(0.0, art.PALETTE["storm_blue"]), (0.45, art.PALETTE["deep_blue"]),
                                                     (1.0, art.PALETTE["night"])])
    mask = Image.new("L", field.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, field.size[0] - 1, field.size[1] - 1], radius=14, fill=255)
    field.putalpha(mask)
    art.glow(field, (field.size[0] // 2, 30), 200, art.PALETTE["teal"], 80)
    im.alpha_composite(field, (16, 16))
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([16, 16, 16 + field.size[0] - 1, 16 + field.size[1] - 1], radius=14,
                        outline=art.colour("brass_dark"), width=2)
    for x, y in ((10, 10), (w - 26, 10), (10, h - 28), (w - 26, h - 28)):
        d.ellipse([x, y, x + 10, y + 10], fill=art.colour("brass_light"), outline=art.colour("brass_dark"), width=2)
    d.line([w // 2 - 140, 78, w // 2 + 140, 78], fill=art.colour("amber", 200), width=2)
    return im


def row(w, h, on, over):
    """A list row: a dark slot, lit amber when chosen, brighter under the pointer."""
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    base = art.mix(art.PALETTE["night"], art.PALETTE["deep_blue"], 0.6 if over else 0.3)
    d.rounded_rectangle([0, 0, w - 1, h - 1], radius=8, fill=base + (220,), outline=art.colour("brass_dark"), width=2)
    if on:
        lit = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        ImageDraw.Draw(lit).rounded_rectangle([3, 3, w - 4, h - 4], radius=6, fill=art.colour("amber", 90))
        im.alpha_composite(lit)
        d.rounded_rectangle([0, 0, w - 1, h - 1], radius=8, outline=art.colour("amber_light"), width=2)
        # A small brass heart at the left: the chosen player.
        cx, cy = 18, h // 2
        d.polygon([(cx, cy + 7), (cx - 8, cy - 1), (cx - 4, cy - 6), (cx, cy - 2), (cx + 4, cy - 6), (cx + 8, cy - 1)],
                  fill=art.colour("ember"), outline=art.colour("brass_dark"))
    if over:
        art.glow(im, (w // 2, h // 2), w // 2, art.PALETTE["amber_light"], 50)
    return im


def arrow(up, over):
    s = 40
    im = art.brass((s, s), rounded=10)
    if over:
        art.glow(im, (s // 2, s // 2), s // 2, art.PALETTE["amber_light"], 120)
    d = ImageDraw.Draw(im)
    pts = [(10, 26), (30, 26), (20, 12)] if up else [(10, 14), (30, 14), (20, 28)]
    art.outlined(d, "polygon", pts, art.colour("wood_dark"), art.colour("ink"))
    return im


def field(w, h):
    """The paper field the name is typed on."""
    im = art.paper((w, h), seed=17)
    d = ImageDraw.Draw(im)
    d.line([12, h - 10, w - 12, h - 10], fill=art.colour("paper_dark"), width=2)
    return im


def plate(w, h, state):
    """A small brass plate: normal, pointer over it, pressed."""
    p = art.brass((w, h), rounded=10)
    if state == "over":
        art.glow(p, (w // 2, h // 2), w // 2, art.PALETTE["amber_light"], 110)
    if state == "down":
        out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
        dark = Image.blend(p, Image.new("RGBA", (w, h), art.colour("brass_dark")), 0.35)
        dark.putalpha(p.getchannel("A"))
        out.alpha_composite(dark, (0, 2))
        return out
    return p


def check(on, over):
    s = 36
    im = art.brass((s, s), rounded=6)
    d = ImageDraw.Draw(im)
    d.rectangle([6, 6, s - 7, s - 7], fill=art.colour("night"), outline=art.colour("brass_dark"), width=2)
    if over:
        art.glow(im, (s // 2, s // 2), s // 2, art.PALETTE["amber_light"], 90)
    if on:
        d.line([(10, 18), (16, 25), (27, 10)], fill=art.colour("amber_light"), width=4, joint="curve")
    return im


def rail_piece(w, h):
    """The slider's groove (drawn upright: the game lays it on its side)."""
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.rectangle([0, 0, w - 1, h - 1], fill=art.colour("brass_dark"))
    d.rectangle([3, 0, w - 4, h - 1], fill=art.colour("night"))
    return im


def thumb(over):
    w, h = 22, 30
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    im.alpha_composite(art.brass((w, h), rounded=6))
    d = ImageDraw.Draw(im)
    d.line([w // 2, 6, w // 2, h - 7], fill=art.colour("wood_dark"), width=3)
    if over:
        art.glow(im, (w // 2, h // 2), w, art.PALETTE["amber_light"], 120)
    return im


def shine(n, frames):
    """A four-pointed amber star that opens, turns a little and fades."""
    s = 96
    t = n / (frames - 1)
    size = math.sin(t * math.pi)
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    c = s / 2
    halo = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    r = 10 + 26 * size
    ImageDraw.Draw(halo).ellipse([c - r, c - r, c + r, c + r], fill=art.colour("amber_light", int(140 * size)))
    im.alpha_composite(halo.filter(ImageFilter.GaussianBlur(8)))
    d = ImageDraw.Draw(im)
    angle = t * 0.6
    long_r, short_r = 6 + 40 * size, 3 + 7 * size
    pts = []
    for k in range(8):
        a = angle + k * math.pi / 4
        rr = long_r if k % 2 == 0 else short_r
        pts.append((c + rr * math.cos(a), c + rr * math.sin(a)))
    d.polygon(pts, fill=(255, 240, 200, int(235 * size)))
    d.ellipse([c - 4, c - 4, c + 4, c + 4], fill=(255, 255, 255, int(255 * size)))
    return im


def play_glint(n, frames):
    """The play plate's glint: a warm band sweeping across the plate, clipped to it."""
    w, h = 260, 48
    base = art.brass((w, h), rounded=12)
    band = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    x = -60 + (w + 120) * n / (frames - 1)
    ImageDraw.Draw(band).polygon([(x - 26, h), (x + 4, 0), (x + 30, 0), (x, h)], fill=art.colour("amber_light", 170))
    band = band.filter(ImageFilter.GaussianBlur(4))
    out = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    out.paste(band, (0, 0), base.getchannel("A"))
    return out


def play_mask():
    """The plate's outline, opaque inside: only the plate itself takes clicks."""
    w, h = 260, 48
    m = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(m).rounded_rectangle([0, 0, w - 1, h - 1], radius=12, fill=(255, 255, 255, 255))
    return m


def main():
    for folder in (WIDGETS, SHINE, MENU):
        os.makedirs(folder, exist_ok=True)
    save(panel(560, 560), WIDGETS, "panel.png")
    for on, over, name in ((False, False, "row"), (True, False, "row_on"), (False, True, "row_over"), (True, True, "row_on_over")):
        save(row(300, 40, on, over), WIDGETS, name + ".png")
    for up in (True, False):
        for over in (False, True):
            save(arrow(up, over), WIDGETS, ("up" if up else "down") + ("_over" if over else "") + ".png")
    save(field(300, 44), WIDGETS, "field.png")
    for state in ("normal", "over", "down"):
        save(plate(150, 40, state), WIDGETS, "plate" + ("" if state == "normal" else "_" + state) + ".png")
    for on, over, name in ((False, False, "check"), (True, False, "check_on"), (False, True, "check_over"), (True, True, "check_on_over")):
        save(check(on, over), WIDGETS, name + ".png")
    save(rail_piece(12, 6), WIDGETS, "rail_end.png")
    save(rail_piece(12, 4), WIDGETS, "rail_mid.png")
    save(thumb(False), WIDGETS, "thumb.png")
    save(thumb(True), WIDGETS, "thumb_over.png")
    frames = 16
    for n in range(frames):
        save(shine(n, frames), SHINE, "shine%04d.png" % n)
    glints = 12
    for n in range(glints):
        save(play_glint(n, glints), MENU, "play_glint%04d.png" % n)
    save(play_mask(), MENU, "play_mask.png")


if __name__ == "__main__":
    main()
