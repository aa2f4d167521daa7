#!/usr/bin/python3
"""Writes the frames of the instructions' clip as raw RGB to the file named on the command line
(320 x 240, 15 frames a second, 4 seconds): the airship coming in over the sea from the left
through the dusk sky and slowing to hover right of the middle while rain falls, with one
lightning flash, drawn with storm_art. The clip plays once; its last frame, with the airship in
view, is also the still its page shows once the clip is over (make_end_screens.py)."""
import random
import sys
import os

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

W, H, FRAMES = 320, 240, 60


def backdrop():
    im = art.sky((W, H), seed=44, stars=18)
    art.glow(im, (250, 190), 110, art.PALETTE["amber"], 110)
    art.hills(im, 178, seed=45, fill=art.colour("storm_blue"), roughness=16)
    sea = art.vertical_gradient((W, H - 190), [(0.0, art.PALETTE["sea"]), (1.0, art.PALETTE["night"])])
    im.alpha_composite(sea, (0, 190))
    return im


def frame(base, n, rnd):
    im = base.copy()
    t = n / (FRAMES - 1)
    # Eased out: the airship slows to a stop, so the last frame is a still worth keeping.
    x = -60 + (W - 80) * (1 - (1 - t) ** 2)
    y = 92 + 6 * (0.5 - abs(t - 0.5))
    art.airship(im, (x, y), 90, fill=art.colour("night"))
    if 34 <= n <= 37:
        flash = Image.new("RGBA", (W, H), art.colour("amber_light", 90 - 20 * (n - 34)))
        im.alpha_composite(flash)
    d = ImageDraw.Draw(im)
    for _ in range(70):
        rx, ry = rnd.randrange(W), rnd.randrange(H)
        d.line([rx, ry, rx - 3, ry + 10], fill=art.colour("amber_light", 70), width=1)
    for k in range(0, W, 24):
        wy = 200 + (k * 7 + n * 3) % 20
        d.line([k, wy, k + 12, wy], fill=art.colour("teal", 160), width=1)
    return im.convert("RGB")


def frames():
    """The clip's frames in order, as RGB pictures."""
    rnd = random.Random(46)
    base = backdrop()
    for n in range(FRAMES):
        yield frame(base, n, rnd)


def last_frame():
    *_, last = frames()
    return last


def main():
    with open(sys.argv[1], "wb") as out:
        for im in frames():
            out.write(im.tobytes())


if __name__ == "__main__":
    main()
