#!/usr/bin/python3
"""Makes the developer console's pictures (developer builds only): the box behind the log lines,
assets/misc/debug_background.jpg (a night-blue pane darkening toward the bottom under a thin brass
rim, the size of the console's box), the command line's strip below it, assets/ui/debug_edit.jpg
(a deep teal strip with a brass edge on top), and its caret, assets/ui/cursor.jpg (a slim amber
bar). Pictures in the game's dusk palette, kept dark so the light-red log lines read on them."""
import os
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "..", "assets")
BOX_W, BOX_H = 824, 200
EDIT_H = 24


def background():
    im = art.vertical_gradient((BOX_W, BOX_H), [(0.0, art.mix(art.PALETTE["deep_blue"], art.PALETTE["night"], 0.4)),
                                                 (1.0, art.PALETTE["night"])])
    d = ImageDraw.Draw(im)
    d.rectangle([0, 0, BOX_W - 1, BOX_H - 1], outline=art.colour("brass_dark"), width=2)
    d.line([(2, 2), (BOX_W - 3, 2)], fill=art.colour("brass"), width=1)
    return im.convert("RGB")


def edit_strip():
    im = art.vertical_gradient((BOX_W, EDIT_H), [(0.0, art.PALETTE["sea"]),
                                                  (1.0, art.mix(art.PALETTE["sea"], art.PALETTE["night"], 0.6))])
    d = ImageDraw.Draw(im)
    d.line([(0, 0), (BOX_W - 1, 0)], fill=art.colour("brass"), width=2)
    d.line([(0, EDIT_H - 1), (BOX_W - 1, EDIT_H - 1)], fill=art.colour("brass_dark"), width=1)
    return im.convert("RGB")


def caret():
    im = art.vertical_gradient((3, 16), [(0.0, art.PALETTE["amber_light"]), (1.0, art.PALETTE["amber"])])
    return im.convert("RGB")


def main():
    os.makedirs(os.path.join(ASSETS, "misc"), exist_ok=True)
    os.makedirs(os.path.join(ASSETS, "ui"), exist_ok=True)
    background().save(os.path.join(ASSETS, "misc", "debug_background.jpg"), quality=92)
    edit_strip().save(os.path.join(ASSETS, "ui", "debug_edit.jpg"), quality=92)
    caret().save(os.path.join(ASSETS, "ui", "cursor.jpg"), quality=95)


if __name__ == "__main__":
    main()
