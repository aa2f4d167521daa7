#!/usr/bin/python3
"""Makes the game screen's pictures with storm_art (assets/windows/game/): the inventory bar
along the bottom of the scene (a wooden shelf in a brass frame with eight slots), the round
brass pause button in its three looks (normal, pointer over it, pressed), the requester's paper
card and its brass button plate."""
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

GAME = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "assets", "windows", "game")

BAR_W, BAR_H = 800, 92
SLOTS = 8


def save(im, name):
    im.save(os.path.join(GAME, name))


def inventory_bar():
    """Planks inside a brass rim, with a sunken slot per item and soft shadow under the shelf."""
    im = Image.new("RGBA", (BAR_W, BAR_H), (0, 0, 0, 0))
    frame = art.brass((BAR_W, BAR_H), rounded=18)
    im.alpha_composite(frame)
    inner = art.wood((BAR_W - 20, BAR_H - 20), seed=11, horizontal=True)
    mask = Image.new("L", inner.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, inner.size[0] - 1, inner.size[1] - 1], radius=12, fill=255)
    im.paste(inner, (10, 10), mask)
    d = ImageDraw.Draw(im)
    slot = (BAR_W - 40) // SLOTS
    for i in range(SLOTS):
        x0 = 20 + i * slot + 6
        box = [x0, 18, x0 + slot - 12, BAR_H - 18]
        d.rounded_rectangle(box, radius=10, fill=art.colour("wood_dark", 200), outline=art.colour("brass_dark"), width=2)
        # Lamplight from above on each slot's lower lip.
        d.line([(box[0] + 8, box[3] - 2), (box[2] - 8, box[3] - 2)], fill=art.colour("amber_light", 90), width=2)
    return im


def pause_button(look):
    """A brass disc with two amber bars; brighter under the pointer, darker and lower pressed."""
    size = 72
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    disc = art.vertical_gradient((size, size), [(0.0, art.PALETTE["brass_light"]), (0.45, art.PALETTE["brass"]),
                                                (1.0, art.PALETTE["brass_dark"])])
    mask = Image.new("L", (size, size), 0)
    ImageDraw.Draw(mask).ellipse([2, 2, size - 3, size - 3], fill=255)
    im.paste(disc, (0, 0), mask)
    d = ImageDraw.Draw(im)
    d.ellipse([2, 2, size - 3, size - 3], outline=art.colour("brass_dark"), width=3)
    d.ellipse([12, 12, size - 13, size - 13], fill=art.colour("night", 230))
    bar = art.colour("amber_light" if look == "over" else "amber")
    for x in (27, 39):
        d.rounded_rectangle([x, 24, x + 7, size - 25], radius=3, fill=bar)
    if look == "over":
        art.glow(im, (size // 2, size // 2), size // 2, art.PALETTE["amber_light"], 90)
    if look == "down":
        dark = Image.blend(im, Image.new("RGBA", im.size, art.colour("brass_dark")), 0.3)
        dark.putalpha(im.getchannel("A"))
        im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
        im.alpha_composite(dark.crop((0, 0, size, size - 2)), (0, 2))
    return im


def requester_card():
    """The requester's card: paper in a brass frame with a soft shadow."""
    w, h = 560, 300
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    shadow = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(shadow).rounded_rectangle([14, 16, w - 6, h - 4], radius=22, fill=art.colour("night", 150))
    im.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(6)))
    im.alpha_composite(art.brass((w - 16, h - 16), rounded=20), (4, 4))
    card = art.paper((w - 44, h - 44), seed=21)
    mask = Image.new("L", card.size, 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, card.size[0] - 1, card.size[1] - 1], radius=12, fill=255)
    im.paste(card, (18, 18), mask)
    return im


def requester_buttons():
    w, h = 180, 44
    plate = art.brass((w, h), rounded=10)
    save(plate, "req_button.png")
    hover = plate.copy()
    art.glow(hover, (w // 2, h // 2), w // 2, art.PALETTE["amber_light"], 110)
    save(hover, "req_button_over.png")
    pressed = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    dark = Image.blend(plate, Image.new("RGBA", (w, h), art.colour("brass_dark")), 0.35)
    dark.putalpha(plate.getchannel("A"))
    pressed.alpha_composite(dark, (0, 2))
    save(pressed, "req_button_down.png")


def main():
    os.makedirs(GAME, exist_ok=True)
    save(inventory_bar(), "inventory_bar.png")
    for look, name in (("normal", "pause.png"), ("over", "pause_over.png"), ("down", "pause_down.png")):
        save(pause_button(look), name)
    save(requester_card(), "requester.png")
    requester_buttons()


if __name__ == "__main__":
    main()
