#!/usr/bin/python3
"""Makes the objects of the story's route, drawn with storm_art:
- the shop (assets/scenes/shop/): sea_chart_item.png, the mended chart rolled up in the
  inventory; compass.png, the ship's compass lying in the open chest, and compass_item.png, its
  picture in the inventory; page.png, a page of the captain's diary (in the chest and on the
  station's pier);
- the deck (assets/scenes/airship2/): binnacle.png, the empty binnacle beside the wheel;
  binnacle_compass.png and binnacle_chart.png, the compass in its bowl and the chart on its board,
  drawn over it; clear_sky.png, the evening light over the harbour once the storm has broken;
  takeoff_sky.jpg and takeoff_ship.png, the harbour seen from outside and the airship rising
  from it (the take-off).
Prints the sizes the scene files use."""
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
SCENES = os.path.join(HERE, "..", "..", "assets", "scenes")
SHOP = os.path.join(SCENES, "shop")
DECK = os.path.join(SCENES, "airship2")
W, H = 1024, 768
BINNACLE_SIZE = (84, 150)


def save(im, folder, name):
    os.makedirs(folder, exist_ok=True)
    path = os.path.join(folder, name)
    if name.endswith(".jpg"):
        im.convert("RGB").save(path, quality=90)
    else:
        im.save(path, optimize=True)


def rolled_chart(size=(84, 70)):
    """The chart rolled up and tied: a paper roll seen from the side with its inked end."""
    w, h = size
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    body = [(8, h // 2 - 14), (w - 14, 8), (w - 4, 26), (18, h // 2 + 8 + 14)]
    art.outlined(d, "polygon", body, art.colour("paper"), ink)
    d.line([(14, h // 2 - 4), (w - 10, 18)], fill=art.colour("paper_dark"), width=3)
    art.outlined(d, "ellipse", [2, h // 2 - 16, 26, h // 2 + 22], art.colour("paper_dark"), ink)
    d.ellipse([9, h // 2 - 6, 19, h // 2 + 12], fill=art.colour("teal"))
    d.line([(44, 16 + h // 4), (50, h // 2 + 14)], fill=art.colour("ember"), width=4)
    return im


def compass(size=(70, 70)):
    """The ship's compass: a brass bowl with its card and needle."""
    w, h = size
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    art.outlined(d, "ellipse", [3, 3, w - 4, h - 4], art.colour("brass"), ink, 3)
    art.outlined(d, "ellipse", [11, 11, w - 12, h - 12], art.colour("paper"), ink, 2)
    cx, cy = w // 2, h // 2
    for a, b in (((cx, 14), (cx, h - 14)), ((14, cy), (w - 14, cy))):
        d.line([a, b], fill=art.colour("paper_dark"), width=1)
    d.polygon([(cx, 14), (cx - 6, cy), (cx + 6, cy)], fill=art.colour("ember"))
    d.polygon([(cx, h - 14), (cx - 6, cy), (cx + 6, cy)], fill=art.colour("storm_blue"))
    d.ellipse([cx - 3, cy - 3, cx + 3, cy + 3], fill=art.colour("brass_light"), outline=ink)
    return im


def page(size=(74, 58), seed=12):
    """A loose diary page: the paper slightly turned, written lines and a torn edge."""
    w, h = size
    sheet = art.paper((w - 14, h - 14), seed)
    d = ImageDraw.Draw(sheet)
    rnd = random.Random(seed)
    for y in range(10, h - 20, 7):
        d.line([(6, y), (w - 20 - rnd.randrange(0, 16), y)], fill=art.colour("ink", 150), width=1)
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    im.alpha_composite(sheet.rotate(-8, expand=True, resample=Image.BICUBIC).resize((w - 4, h - 4)), (2, 2))
    return im


def binnacle():
    """A brass binnacle on a wooden pillar: an empty bowl on top, a bare board for the chart."""
    w, h = BINNACLE_SIZE
    im = Image.new("RGBA", BINNACLE_SIZE, (0, 0, 0, 0))
    sh = Image.new("RGBA", BINNACLE_SIZE, (0, 0, 0, 0))
    ImageDraw.Draw(sh).ellipse([8, h - 18, w - 8, h - 2], fill=(0, 0, 0, 140))
    im.alpha_composite(sh.filter(ImageFilter.GaussianBlur(3)))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    cx = w // 2
    art.outlined(d, "polygon", [(cx - 14, h - 10), (cx + 14, h - 10), (cx + 10, 60), (cx - 10, 60)], art.colour("wood"), ink)
    d.line([(cx - 4, h - 14), (cx - 4, 64)], fill=art.colour("wood_light"), width=2)
    # The chart board leaning on the pillar.
    art.outlined(d, "polygon", [(6, 96), (w - 6, 84), (w - 10, 116), (10, 126)], art.colour("wood_dark"), ink)
    # The bowl and its hood.
    art.outlined(d, "polygon", [(cx - 30, 60), (cx + 30, 60), (cx + 24, 36), (cx - 24, 36)], art.colour("brass"), ink)
    art.outlined(d, "ellipse", [cx - 24, 20, cx + 24, 48], art.colour("night"), ink, 2)
    d.arc([cx - 30, 6, cx + 30, 54], 200, 340, fill=art.colour("brass_light"), width=4)
    return im


def binnacle_compass():
    w, h = BINNACLE_SIZE
    im = Image.new("RGBA", BINNACLE_SIZE, (0, 0, 0, 0))
    card = compass((46, 46)).resize((46, 26), Image.LANCZOS)
    im.alpha_composite(card, (w // 2 - 23, 21))
    art.glow(im, (w // 2, 34), 24, art.PALETTE["amber_light"], 70)
    return im


def binnacle_chart():
    w, h = BINNACLE_SIZE
    im = Image.new("RGBA", BINNACLE_SIZE, (0, 0, 0, 0))
    sheet = art.paper((w - 16, 34), 14)
    d = ImageDraw.Draw(sheet)
    d.line([(6, 24), (30, 12), (52, 18), (w - 22, 8)], fill=art.colour("teal"), width=2)
    d.line([(10, 8), (w - 28, 28)], fill=art.colour("ember"), width=1)
    sheet = sheet.rotate(7, expand=True, resample=Image.BICUBIC)
    im.alpha_composite(sheet, (6, 84))
    return im


def clear_sky():
    """The broken storm: a warm evening light low over the roofs, the rest clear."""
    im = Image.new("RGBA", (W, 420), (0, 0, 0, 0))
    art.glow(im, (640, 330), 420, art.PALETTE["amber"], 110)
    return im


def takeoff_sky():
    """The harbour from outside at the storm's end: the clearing sky, the village and the sea."""
    im = art.sky((W, H), seed=31, stars=90)
    art.glow(im, (700, 620), 420, art.PALETTE["amber_light"], 150)
    d = ImageDraw.Draw(im)
    d.rectangle([0, 690, W, H], fill=art.colour("sea"))
    for y in range(700, H, 12):
        d.line([(0, y), (W, y + 3)], fill=art.colour("teal", 120), width=2)
    art.harbour(im, 700, seed=5)
    return im


def takeoff_ship():
    im = Image.new("RGBA", (360, 200), (0, 0, 0, 0))
    # A lit rim first, the hull over it: the evening light catches the envelope's edge.
    art.airship(im, (190, 80), 288, fill=art.colour("amber", 200), lamp=False)
    im = im.filter(ImageFilter.GaussianBlur(2))
    art.airship(im, (190, 80), 280, fill=art.colour("dusk_violet"))
    return im


def main():
    save(rolled_chart(), SHOP, "sea_chart_item.png")
    save(compass(), SHOP, "compass.png")
    save(compass((62, 62)), SHOP, "compass_item.png")
    save(page(), SHOP, "page.png")
    save(binnacle(), DECK, "binnacle.png")
    save(binnacle_compass(), DECK, "binnacle_compass.png")
    save(binnacle_chart(), DECK, "binnacle_chart.png")
    save(clear_sky(), DECK, "clear_sky.png")
    save(takeoff_sky(), DECK, "takeoff_sky.jpg")
    save(takeoff_ship(), DECK, "takeoff_ship.png")
    print("binnacle", BINNACLE_SIZE)


if __name__ == "__main__":
    main()
