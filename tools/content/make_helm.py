#!/usr/bin/python3
"""Makes the deck's take-off lever under assets/scenes/airship2/, drawn with storm_art so it
matches the deck: a brass engine telegraph on a wooden pedestal (helm_mount.png) and its face and
lever in the button object's four states (helm_normal.png, helm_hi.png lit by the pointer,
helm_press.png with the lever thrown to "up", helm_press_normal.png). All pictures share one size
and centre."""
import math
import os
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DECK = os.path.join(HERE, "..", "..", "assets", "scenes", "airship2")
SIZE = (90, 160)


def mount():
    """The pedestal: a turned wooden post on a brass foot, the telegraph's drum on top."""
    w, h = SIZE
    im = Image.new("RGBA", SIZE, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    cx = w // 2
    art.outlined(d, "polygon", [(cx - 30, h - 4), (cx + 30, h - 4), (cx + 22, h - 16), (cx - 22, h - 16)],
                 art.colour("brass_dark"), ink)
    art.outlined(d, "polygon", [(cx - 10, h - 16), (cx + 10, h - 16), (cx + 8, 74), (cx - 8, 74)], art.colour("wood"), ink)
    d.line([(cx - 3, h - 20), (cx - 3, 80)], fill=art.colour("wood_light"), width=2)
    art.outlined(d, "ellipse", [cx - 34, 8, cx + 34, 76], art.colour("brass_dark"), ink, 3)
    return im


def face(state):
    """The telegraph's face over the drum: the two fields "hold" and "up" and the lever, resting
    on "hold" or thrown to "up"; the pointer's hover lights the brass."""
    w, h = SIZE
    im = mount()
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    cx, cy = w // 2, 42
    lit = state in ("hi", "press")
    art.outlined(d, "ellipse", [cx - 28, cy - 28, cx + 28, cy + 28], art.colour("paper"), ink, 2)
    d.pieslice([cx - 26, cy - 26, cx + 26, cy + 26], 180, 270, fill=art.colour("storm_blue"))
    d.pieslice([cx - 26, cy - 26, cx + 26, cy + 26], 270, 360, fill=art.colour("ember"))
    d.line([(cx, cy - 26), (cx, cy)], fill=ink, width=2)
    angle = math.radians(-45 if state == "press" else -135)
    tip = (cx + 30 * math.cos(angle), cy + 30 * math.sin(angle))
    d.line([(cx, cy), tip], fill=ink, width=6)
    d.line([(cx, cy), tip], fill=art.colour("brass_light") if lit else art.colour("brass"), width=3)
    d.ellipse([tip[0] - 6, tip[1] - 6, tip[0] + 6, tip[1] + 6], fill=art.colour("wood_light"), outline=ink, width=2)
    d.ellipse([cx - 5, cy - 5, cx + 5, cy + 5], fill=art.colour("brass_light"), outline=ink, width=2)
    if lit:
        art.glow(im, (cx, cy), 40, art.PALETTE["amber_light"], 90)
    return im


def main():
    os.makedirs(DECK, exist_ok=True)
    mount().save(os.path.join(DECK, "helm_mount.png"))
    for state in ("normal", "hi", "press", "press_normal"):
        face(state if state != "press_normal" else "normal").save(os.path.join(DECK, "helm_%s.png" % state))


if __name__ == "__main__":
    main()
