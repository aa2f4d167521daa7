#!/usr/bin/python3
"""Makes the board's overlay pictures with storm_art: the loading screen's backdrop, bar holder
and bar (assets/misc/bar/) and the darkener's two veils, plain and with a soft hole for story
moments (assets/misc/story/)."""
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

ASSETS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "misc")


def backdrop():
    """A night veil over the whole screen, a little lighter in the middle."""
    w, h = 1024, 768
    im = Image.new("RGBA", (w, h), art.colour("night", 215))
    lift = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(lift).ellipse([w // 2 - 360, h // 2 - 220, w // 2 + 360, h // 2 + 220], fill=art.colour("deep_blue", 90))
    im.alpha_composite(lift.filter(ImageFilter.GaussianBlur(60)))
    return im


def holder():
    """The bar's brass frame with a dark groove."""
    w, h = 420, 36
    im = art.brass((w, h), rounded=10)
    ImageDraw.Draw(im).rounded_rectangle([9, 7, w - 10, h - 8], radius=6, fill=art.colour("night"))
    return im


def bar():
    """The amber fill of the bar, lit from above."""
    w, h = 400, 20
    return art.vertical_gradient((w, h), [(0.0, art.PALETTE["amber_light"]), (0.5, art.PALETTE["amber"]),
                                          (1.0, art.PALETTE["ember"])])


def veil(hole):
    """A night veil drawn scaled up over the screen: the plain one 512 x 384 (x2 covers it), the
    one with a soft transparent hole 1024 x 768, so that at its scale (x2.5) it covers the whole
    screen wherever the hole is placed on it."""
    w, h = (1024, 768) if hole else (512, 384)
    im = Image.new("RGBA", (w, h), art.colour("night", 255))
    if hole:
        mask = Image.new("L", (w, h), 255)
        ImageDraw.Draw(mask).ellipse([w // 2 - 70, h // 2 - 70, w // 2 + 70, h // 2 + 70], fill=0)
        im.putalpha(mask.filter(ImageFilter.GaussianBlur(18)))
    return im


def main():
    bar_dir = os.path.join(ASSETS, "bar")
    story_dir = os.path.join(ASSETS, "story")
    os.makedirs(bar_dir, exist_ok=True)
    os.makedirs(story_dir, exist_ok=True)
    backdrop().save(os.path.join(bar_dir, "darkener.png"))
    holder().convert("RGB").save(os.path.join(bar_dir, "progress_holder.jpg"), quality=92)
    bar().convert("RGB").save(os.path.join(bar_dir, "progress_bar.jpg"), quality=92)
    veil(False).save(os.path.join(story_dir, "story_plain.png"))
    veil(True).save(os.path.join(story_dir, "story_hole.png"))


if __name__ == "__main__":
    main()
