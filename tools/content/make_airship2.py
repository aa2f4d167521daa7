#!/usr/bin/python3
"""Makes the picture of the airship's deck, scene airship2, under assets/scenes/airship2/:
background.jpg (1024 x 768: the storm sky over the rail, the envelope's belly and its rigging
overhead, the mast with a lantern, the planked deck and the steering wheel's post). Drawn with
storm_art."""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "scenes", "airship2")

W, H = 1024, 768
DECK_Y = 540
RAIL_Y = 440
# Where the steering wheel turns (make_deck_objects.py): clear of the deck's far edge however it
# stands.
WHEEL_CENTRE = (880, 609)


def deck_floor(im):
    """Planks seen in perspective, running from the bottom toward the rail."""
    planks = art.wood((W, H - DECK_Y), seed=31, horizontal=False).filter(ImageFilter.GaussianBlur(0.6))
    shade = art.vertical_gradient(planks.size, [(0.0, art.colour("night", 150)), (1.0, art.colour("night", 30))])
    planks.alpha_composite(shade)
    im.alpha_composite(planks, (0, DECK_Y))
    d = ImageDraw.Draw(im)
    d.line([(0, DECK_Y), (W, DECK_Y)], fill=art.colour("wood_dark"), width=6)


def rail(im):
    """The deck rail: a top beam on posts, with the sky and the far harbour between them."""
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    for x in range(20, W, 92):
        art.outlined(d, "polygon", [(x, RAIL_Y), (x + 16, RAIL_Y), (x + 16, DECK_Y), (x, DECK_Y)], art.colour("wood"), ink)
    art.outlined(d, "polygon", [(0, RAIL_Y - 18), (W, RAIL_Y - 18), (W, RAIL_Y + 4), (0, RAIL_Y + 4)],
                 art.colour("wood_light"), ink)
    d.line([(0, RAIL_Y - 14), (W, RAIL_Y - 14)], fill=art.colour("paper_dark"), width=2)


def envelope(im):
    """The underside of the gas envelope across the top, with ropes down to the rail."""
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    belly = [(-40, 0), (W + 40, 0), (W + 40, 70)]
    for i in range(40, -1, -1):
        t = i / 40.0
        belly.append((-40 + t * (W + 80), 70 + 60 * math.sin(t * math.pi)))
    art.outlined(d, "polygon", belly, art.colour("dusk_violet"), ink, width=3)
    for i in range(1, 8):
        x = i * W / 8
        y = 70 + 60 * math.sin(x / W * math.pi)
        d.line([(x, y), (x + (x - W / 2) * 0.25, RAIL_Y - 18)], fill=art.colour("paper_dark"), width=2)
        d.line([(x - 60, y - 20), (x + 60, y - 20)], fill=art.colour("deep_blue"), width=3)


def mast(im):
    """The mast on the left with a lit lantern."""
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    art.outlined(d, "polygon", [(176, 100), (204, 100), (212, DECK_Y + 40), (168, DECK_Y + 40)], art.colour("wood"), ink, width=3)
    d.line([(186, 110), (184, DECK_Y + 30)], fill=art.colour("wood_light"), width=3)
    art.glow(im, (236, 300), 70, art.PALETTE["amber_light"], 180)
    d = ImageDraw.Draw(im)
    art.outlined(d, "polygon", [(222, 282), (250, 282), (254, 320), (218, 320)], art.colour("amber"), ink)
    d.line([(212, 292), (222, 296)], fill=ink, width=3)


def pedestal(im):
    """The steering wheel's post standing on the deck (the wheel, make_deck_objects.py, turns on
    its head at WHEEL_CENTRE)."""
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    x, y = WHEEL_CENTRE
    art.outlined(d, "polygon", [(x - 12, y), (x + 12, y), (x + 18, y + 96), (x - 18, y + 96)], art.colour("wood"), ink, width=3)
    d.line([(x - 4, y + 6), (x - 6, y + 90)], fill=art.colour("wood_light"), width=3)
    art.outlined(d, "polygon", [(x - 40, y + 92), (x + 40, y + 92), (x + 46, y + 108), (x - 46, y + 108)],
                 art.colour("wood_dark"), ink, width=3)


def background():
    im = art.sky((W, H), seed=17, stars=40)
    art.harbour(im, RAIL_Y - 30, seed=8, fill=art.colour("silhouette"))
    rail(im)
    deck_floor(im)
    envelope(im)
    mast(im)
    pedestal(im)
    return im


def main():
    os.makedirs(ROOT, exist_ok=True)
    background().convert("RGB").save(os.path.join(ROOT, "background.jpg"), quality=90)


if __name__ == "__main__":
    main()
