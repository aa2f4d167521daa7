#!/usr/bin/python3
"""Makes the pointer images under assets/misc/pointers/ and their list cursor_conf.lua: an arrow,
a hand that takes, a looking glass, a way-out arrow and a gripping hand for dragging, all in the
brass-and-ink look of storm_art, and an invisible one (the telescope's lens is the pointer over
its sky)."""
import os
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "misc", "pointers")
SIZE = (32, 32)

# Pointer ids follow this order from 2 (0 is none, 1 the system pointer); "drag" is id 6.
# The game draws an image centred at the pointer position plus half its size plus (cx, cy), so
# (cx, cy) is where the image's top-left corner lies from the pointer: the pixel (-cx, -cy) is
# the hot spot. The arrow points with its tip, the hand with its middle finger, the looking
# glass with its lens; the way-out arrow and the gripping hand are centred. A pointer with
# "hides" shows nothing whether or not the player chose the game's own pointers.
POINTERS = [("arrow", -1, -1), ("hand", -15, -4), ("look", -11, -11), ("exit", -16, -16), ("drag", -16, -16),
            ("invisible", 0, 0)]


def arrow():
    im = Image.new("RGBA", SIZE, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    art.outlined(d, "polygon", [(1, 1), (1, 24), (7, 18), (12, 29), (16, 27), (11, 17), (19, 17)], art.colour("brass_light"))
    return im


def hand(closed=False):
    im = Image.new("RGBA", SIZE, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    fill = art.colour("paper")
    if closed:
        d.rounded_rectangle([6, 10, 25, 28], radius=6, fill=fill, outline=art.colour("ink"), width=2)
        for x in (9, 14, 19):
            d.line([(x, 11), (x, 16)], fill=art.colour("ink"), width=1)
    else:
        d.rounded_rectangle([7, 14, 25, 30], radius=6, fill=fill, outline=art.colour("ink"), width=2)
        for i, x in enumerate((8, 13, 18)):
            top = 4 if i == 1 else 6
            d.rounded_rectangle([x, top, x + 4, 18], radius=2, fill=fill, outline=art.colour("ink"), width=1)
        d.rounded_rectangle([1, 14, 8, 19], radius=2, fill=fill, outline=art.colour("ink"), width=1)
    return im


def look():
    im = Image.new("RGBA", SIZE, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    d.line([(19, 19), (29, 29)], fill=art.colour("wood_dark"), width=5)
    d.ellipse([2, 2, 21, 21], fill=art.colour("teal", 150), outline=art.colour("brass"), width=3)
    d.arc([6, 6, 14, 14], 180, 270, fill=(255, 255, 255, 200), width=2)
    return im


def exit_arrow():
    im = Image.new("RGBA", SIZE, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    art.outlined(d, "polygon", [(2, 12), (16, 12), (16, 4), (30, 16), (16, 28), (16, 20), (2, 20)], art.colour("amber"))
    return im


def main():
    os.makedirs(ROOT, exist_ok=True)
    images = {"arrow": arrow(), "hand": hand(), "look": look(), "exit": exit_arrow(), "drag": hand(closed=True),
              "invisible": Image.new("RGBA", (1, 1), (0, 0, 0, 0))}
    for name, _, _ in POINTERS:
        images[name].save(os.path.join(ROOT, name + ".png"), optimize=True)
    lines = ["-- The game's pointers: entry n is pointer id n (1 is the system pointer and is not read).",
             "-- Made by tools/content/make_pointers.py.", "pointers = {", "  {},"]
    for name, cx, cy in POINTERS:
        # The invisible pointer hides the pointer also for a player who chose the system one.
        hides = ", hides = true" if name == "invisible" else ""
        lines.append('  { name = "%s", cx = %d, cy = %d%s },' % (name, cx, cy, hides))
    lines.append("}")
    with open(os.path.join(ROOT, "cursor_conf.lua"), "w") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
