#!/usr/bin/python3
"""Makes the title screen's picture, assets/windows/title/title.jpg (1024 x 768): the harbour
village under a dusk storm sky with the courier's airship, drawn with storm_art."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "windows", "title")


def main():
    os.makedirs(ROOT, exist_ok=True)
    w, h = 1024, 768
    im = art.sky((w, h), seed=11)
    art.glow(im, (760, 600), 260, art.PALETTE["amber"], 150)
    art.hills(im, 560, seed=3, fill=art.colour("deep_blue"), roughness=50)
    art.harbour(im, 640, seed=5)
    # The harbour water in front of the houses, with the lamps' amber mirrored in it.
    sea = art.vertical_gradient((w, 100), [(0.0, art.PALETTE["teal"]), (1.0, art.PALETTE["sea"])])
    im.alpha_composite(sea, (0, 668))
    art.glow(im, (838, 700), 40, art.PALETTE["amber_light"], 120)
    art.airship(im, (330, 250), 300)
    im.convert("RGB").save(os.path.join(ROOT, "title.jpg"), quality=90)


if __name__ == "__main__":
    main()
