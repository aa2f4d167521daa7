#!/usr/bin/python3
"""Makes the description box's backdrop with storm_art: assets/misc/desc/background.png, a
night-blue panel of 700 x 84 (the game screen's "description_text" area) with soft ends and a
thin brass line above and below, for the short texts about the scene (rejections, looks): room
between the lines for two lines of text."""
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "misc", "desc")
W, H = 700, 84


def background():
    panel = Image.new("RGBA", (W, H), (0, 0, 0, 0))
    d = ImageDraw.Draw(panel)
    d.rounded_rectangle([10, 4, W - 11, H - 5], radius=18, fill=art.colour("night", 230))
    panel = panel.filter(ImageFilter.GaussianBlur(3))
    d = ImageDraw.Draw(panel)
    for y in (6, H - 7):
        d.line([(60, y), (W - 60, y)], fill=art.colour("brass", 200), width=2)
    return panel


def main():
    os.makedirs(OUT, exist_ok=True)
    background().save(os.path.join(OUT, "background.png"), optimize=True)


if __name__ == "__main__":
    main()
