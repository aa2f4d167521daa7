#!/usr/bin/python3
"""Makes the main menu's storm under assets/windows/menu/ and its particle textures under
assets/misc/menu/, drawn with storm_art: the sky over the harbour (1024 x 768), the water's
frames, the lightning flash frames, two cloud layers with their lit versions, the logo with the
game's name, the glows, the bolt's step image, the rain and splash drops and the menu's brass
buttons."""
import math
import os
import random
import sys

from PIL import Image, ImageDraw, ImageFilter, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
MENU = os.path.join(HERE, "..", "..", "assets", "windows", "menu")
PARTS = os.path.join(HERE, "..", "..", "assets", "misc", "menu")
W, H = 1024, 768
WATER_TOP = 640
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf"


def save(im, *path):
    im.save(os.path.join(*path))


def background():
    im = art.sky((W, H), seed=21, stars=40)
    # Darker storm: a blue veil over the upper sky.
    veil = art.vertical_gradient((W, H), [(0.0, art.PALETTE["night"] + (150,)), (0.6, art.PALETTE["deep_blue"] + (60,)),
                                          (1.0, art.PALETTE["deep_blue"] + (0,))])
    im.alpha_composite(veil)
    art.glow(im, (180, 610), 220, art.PALETTE["amber"], 120)
    art.hills(im, 560, seed=7, fill=art.colour("storm_blue"), roughness=40)
    art.harbour(im, WATER_TOP + 4, seed=9, fill=art.colour("silhouette"))
    art.airship(im, (230, 430), 170, fill=art.colour("night"))
    sea = art.vertical_gradient((W, H - WATER_TOP), [(0.0, art.PALETTE["sea"]), (1.0, art.PALETTE["night"])])
    im.alpha_composite(sea, (0, WATER_TOP))
    save(im.convert("RGB"), MENU, "menu_sky.jpg")


def water(frames=8):
    """Wave crests moving left, a loop of frames over the sea band."""
    h = H - WATER_TOP
    for f in range(frames):
        im = Image.new("RGBA", (W, h), (0, 0, 0, 0))
        d = ImageDraw.Draw(im)
        rnd = random.Random(5)
        phase = 2 * math.pi * f / frames
        for row in range(14):
            y0 = 6 + row * (h - 10) / 14
            amp = 1.5 + row * 0.35
            length = 40 + row * 8
            shade = art.mix(art.PALETTE["teal"], art.PALETTE["amber_light"], 0.15 if row % 3 else 0.35)
            alpha = 70 + row * 6
            offset = rnd.random() * 6.28
            pts = [(x, y0 + amp * math.sin(x / length * 2 * math.pi + offset - phase * (1 + row % 2))) for x in range(0, W + 8, 8)]
            d.line(pts, fill=tuple(shade) + (alpha,), width=2)
        im = im.filter(ImageFilter.GaussianBlur(0.8))
        save(im, MENU, "water%04d.png" % f)


def lightning_frames(frames=4):
    """A flash lighting the sky from behind the clouds, pulsing a little between frames."""
    for f in range(frames):
        im = Image.new("RGBA", (512, 384), (0, 0, 0, 0))
        r = 170 + 12 * math.sin(f * math.pi / 2)
        art.glow(im, (256, 192), int(r), (210, 220, 255), 230)
        save(im, MENU, "lightning%04d.png" % f)


def cloud(size, seed, lit):
    rnd = random.Random(seed)
    w, h = size
    im = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    body = art.mix(art.PALETTE["storm_blue"], art.PALETTE["dusk_violet"], 0.3)
    top = art.mix(body, (200, 210, 240) if lit else art.PALETTE["dusk_violet"], 0.7 if lit else 0.3)
    if lit:
        body = art.mix(body, (190, 200, 240), 0.45)
    for _ in range(16):
        # Kept inside the image, so the blur fades out before its edges.
        cx, cy = rnd.randrange(int(w * 0.3), int(w * 0.7)), rnd.randrange(int(h * 0.45), int(h * 0.6))
        rw, rh = rnd.randrange(w // 10, w // 5), rnd.randrange(h // 6, h // 4)
        d.ellipse([cx - rw, cy - rh, cx + rw, cy + rh], fill=tuple(body) + (230,))
        d.ellipse([cx - rw * 0.7, cy - rh, cx + rw * 0.7, cy - rh * 0.2], fill=tuple(top) + (200,))
    return im.filter(ImageFilter.GaussianBlur(6))


def clouds():
    for name, size, seed in (("cloud_far1", (360, 140), 31), ("cloud_far2", (300, 120), 32), ("cloud_near", (460, 180), 33)):
        save(cloud(size, seed, False), MENU, name + ".png")
        save(cloud(size, seed, True), MENU, name + "_lit.png")


def logo():
    im = Image.new("RGBA", (640, 150), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    big = ImageFont.truetype(FONT, 62)
    small = ImageFont.truetype(FONT, 30)
    for text, font, y in (("The Storm", small, 4), ("CROSSING", big, 44)):
        tw = d.textlength(text, font=font)
        x = (640 - tw) / 2
        shadow = Image.new("RGBA", im.size, (0, 0, 0, 0))
        ImageDraw.Draw(shadow).text((x + 3, y + 4), text, font=font, fill=art.colour("night", 220))
        im.alpha_composite(shadow.filter(ImageFilter.GaussianBlur(3)))
        d.text((x, y), text, font=font, fill=art.colour("amber_light"), stroke_width=2, stroke_fill=art.colour("brass_dark"))
    d.line([(140, 128), (500, 128)], fill=art.colour("brass"), width=3)
    save(im, MENU, "logo.png")


def glows():
    for name, size, c in (("glow_sky", 360, (200, 215, 255)), ("glow_sea", 280, art.PALETTE["amber_light"])):
        im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
        art.glow(im, (size // 2, size // 2), size // 2 - 8, c, 160)
        save(im, MENU, name + ".png")


def bolt_step():
    """The bolt's step: a short white core in a blue halo, symmetric both ways."""
    w, h = 32, 12
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    px = im.load()
    for y in range(h):
        t = abs(y - (h - 1) / 2) / ((h - 1) / 2)
        a = int(255 * max(0.0, 1 - t) ** 1.5)
        c = art.mix((255, 255, 255), (150, 170, 255), min(1.0, t * 1.6))
        for x in range(w):
            px[x, y] = tuple(c) + (a,)
    save(im, MENU, "bolt_step.png")


def drops():
    rain = Image.new("RGBA", (6, 28), (0, 0, 0, 0))
    ImageDraw.Draw(rain).line([(4, 0), (1, 27)], fill=(200, 214, 240, 200), width=2)
    save(rain.filter(ImageFilter.GaussianBlur(0.5)), PARTS, "raindrop.png")
    splash = Image.new("RGBA", (24, 10), (0, 0, 0, 0))
    ImageDraw.Draw(splash).ellipse([1, 1, 22, 8], outline=(210, 225, 245, 220), width=2)
    save(splash, PARTS, "splash.png")


def buttons():
    """Brass plates: normal, pointer over it (brighter), pressed (darker, nudged down)."""
    w, h = 260, 48
    plate = art.brass((w, h), rounded=12)
    save(plate, MENU, "button.png")
    hover = plate.copy()
    art.glow(hover, (w // 2, h // 2), w // 2, art.PALETTE["amber_light"], 110)
    save(hover, MENU, "button_over.png")
    pressed = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    dark = Image.blend(plate, Image.new("RGBA", (w, h), art.colour("brass_dark")), 0.35)
    dark.putalpha(plate.getchannel("A"))
    pressed.alpha_composite(dark, (0, 2))
    save(pressed, MENU, "button_down.png")


def main():
    os.makedirs(MENU, exist_ok=True)
    os.makedirs(PARTS, exist_ok=True)
    background()
    water()
    lightning_frames()
    clouds()
    logo()
    glows()
    bolt_step()
    drops()
    buttons()


if __name__ == "__main__":
    main()
