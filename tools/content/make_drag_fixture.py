#!/usr/bin/python3
"""Makes the pictures of the draggable test scene (tests/fixtures/draggable/scenes/yard/),
drawn with storm_art so that the test frames keep the game's look:
- crate.png: a wooden cargo crate with brass corners, 80 x 80;
- hatch.png: an open cargo hatch in the deck planks, 180 x 130, where the crate is stowed."""
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "fixtures", "draggable", "scenes", "yard")


def crate():
    w, h = 80, 80
    im = art.wood((w, h), seed=11).convert("RGBA")
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    d.rectangle([0, 0, w - 1, h - 1], outline=ink, width=3)
    # Cross braces.
    d.line([(6, 6), (w - 7, h - 7)], fill=art.colour("wood_dark"), width=7)
    d.line([(6, h - 7), (w - 7, 6)], fill=art.colour("wood_dark"), width=7)
    d.rectangle([4, 4, w - 5, h - 5], outline=art.colour("wood_light"), width=2)
    # Brass corners.
    for x, y in ((0, 0), (w - 14, 0), (0, h - 14), (w - 14, h - 14)):
        art.outlined(d, "polygon", [(x, y), (x + 13, y), (x + 13, y + 13), (x, y + 13)], art.colour("brass"), ink)
    return im


def hatch():
    w, h = 180, 130
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sh = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(sh).rectangle([8, 10, w - 4, h - 2], fill=(0, 0, 0, 140))
    im.alpha_composite(sh.filter(ImageFilter.GaussianBlur(4)))
    frame = art.wood((w - 10, h - 10), seed=12).convert("RGBA")
    im.alpha_composite(frame, (4, 4))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    d.rectangle([4, 4, w - 7, h - 7], outline=ink, width=3)
    # The dark hold below, with a glint of the lantern on its lip.
    d.rectangle([22, 22, w - 25, h - 25], fill=art.colour("silhouette"), outline=art.colour("brass_dark"), width=3)
    d.line([(26, 26), (w - 30, 26)], fill=art.colour("amber"), width=2)
    return im


def main():
    os.makedirs(OUT, exist_ok=True)
    crate().save(os.path.join(OUT, "crate.png"))
    hatch().save(os.path.join(OUT, "hatch.png"))


if __name__ == "__main__":
    main()
