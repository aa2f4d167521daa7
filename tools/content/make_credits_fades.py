#!/usr/bin/python3
"""Makes the two bands that fade the credits' rolling lines in and out at the roll's upper and
lower edges (assets/windows/credits/fade_top.png, fade_bottom.png): each is the credits' own
background there (the menu's storm sky under the pause veil, scaled 4 as the credits window
draws it), opaque at the roll's edge and clear FADE pixels inside it, so that a line rolls in
out of the sky instead of being cut. ROLL is the roll's rectangle in windows/credits/credits.lua."""
import os

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "..", "assets")
ROLL = (162, 230, 700, 320)  # x, y, w, h
FADE = 48


def background():
    sky = Image.open(os.path.join(ASSETS, "windows", "menu", "menu_sky.jpg")).convert("RGBA")
    veil = Image.open(os.path.join(ASSETS, "windows", "pause", "veil.png")).convert("RGBA")
    veil = veil.resize((veil.width * 4, veil.height * 4), Image.BILINEAR)
    sky.alpha_composite(veil)
    return sky


def band(bg, top, fade_down):
    x, _, w, _ = ROLL
    im = bg.crop((x, top, x + w, top + FADE))
    mask = Image.new("L", (w, FADE))
    for row in range(FADE):
        a = 255 * (FADE - 1 - row) // (FADE - 1) if fade_down else 255 * row // (FADE - 1)
        mask.paste(a, (0, row, w, row + 1))
    im.putalpha(mask)
    return im


def main():
    bg = background()
    x, y, w, h = ROLL
    out = os.path.join(ASSETS, "windows", "credits")
    band(bg, y, True).save(os.path.join(out, "fade_top.png"))
    band(bg, y + h - FADE, False).save(os.path.join(out, "fade_bottom.png"))


if __name__ == "__main__":
    main()
