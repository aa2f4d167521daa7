"""The game's look: one painted dusk palette and the drawing helpers every generated scene,
object, item, window and pointer image is made with (Pillow). Import it from the generators
beside it; nothing here writes files."""
import math
import random

from PIL import Image, ImageDraw, ImageFilter

# The dusk palette: deep blues of the storm sky, teal of the sea, amber lamplight, brass fittings.
PALETTE = {
    "night": (14, 20, 44),
    "deep_blue": (24, 38, 78),
    "storm_blue": (44, 66, 112),
    "dusk_violet": (86, 72, 118),
    "teal": (32, 108, 118),
    "sea": (20, 70, 84),
    "amber": (236, 164, 62),
    "amber_light": (255, 214, 132),
    "ember": (226, 98, 40),
    "brass": (184, 146, 72),
    "brass_dark": (110, 82, 38),
    "brass_light": (240, 212, 140),
    "wood": (104, 66, 40),
    "wood_dark": (62, 38, 24),
    "wood_light": (150, 102, 60),
    "paper": (232, 216, 180),
    "paper_dark": (196, 172, 128),
    "ink": (40, 30, 26),
    "silhouette": (10, 14, 28),
}


def colour(name, alpha=255):
    r, g, b = PALETTE[name]
    return (r, g, b, alpha)


def mix(a, b, t):
    """Linear blend of two colours (3 or 4 channels), t in 0..1."""
    return tuple(int(round(x + (y - x) * t)) for x, y in zip(a, b))


def vertical_gradient(size, stops):
    """An RGBA image filled top to bottom through the stops: [(position 0..1, colour), ...]."""
    w, h = size
    im = Image.new("RGBA", size)
    px = im.load()
    stops = sorted(stops)
    for y in range(h):
        t = y / max(1, h - 1)
        for i in range(len(stops) - 1):
            (p0, c0), (p1, c1) = stops[i], stops[i + 1]
            if p0 <= t <= p1:
                c = mix(c0, c1, (t - p0) / max(1e-6, p1 - p0))
                break
        else:
            c = stops[-1][1] if t > stops[-1][0] else stops[0][1]
        c = tuple(c) + (255,) if len(c) == 3 else tuple(c)
        for x in range(w):
            px[x, y] = c
    return im


def sky(size, seed=1, stars=60):
    """A dusk storm sky: night at the top, violet, then an amber glow at the horizon, with a few
    stars in the clear upper part and soft cloud bands."""
    rnd = random.Random(seed)
    im = vertical_gradient(size, [(0.0, PALETTE["night"]), (0.45, PALETTE["deep_blue"]),
                                  (0.75, PALETTE["dusk_violet"]), (1.0, PALETTE["amber"])])
    d = ImageDraw.Draw(im)
    w, h = size
    for _ in range(stars):
        x, y = rnd.randrange(w), rnd.randrange(int(h * 0.4))
        b = rnd.randrange(150, 255)
        d.point((x, y), fill=(b, b, min(255, b + 20), 255))
    clouds = Image.new("RGBA", size, (0, 0, 0, 0))
    cd = ImageDraw.Draw(clouds)
    for _ in range(14):
        cx, cy = rnd.randrange(-100, w + 100), rnd.randrange(int(h * 0.1), int(h * 0.7))
        rw, rh = rnd.randrange(120, 320), rnd.randrange(18, 46)
        cd.ellipse([cx - rw, cy - rh, cx + rw, cy + rh], fill=colour("storm_blue", rnd.randrange(60, 130)))
    clouds = clouds.filter(ImageFilter.GaussianBlur(14))
    return Image.alpha_composite(im, clouds)


def glow(im, centre, radius, colour_rgb, strength=200):
    """Adds a soft round light (lamp, sun, ember) onto the image in place and returns it."""
    layer = Image.new("RGBA", im.size, (0, 0, 0, 0))
    d = ImageDraw.Draw(layer)
    cx, cy = centre
    steps = 24
    for i in range(steps, 0, -1):
        r = radius * i / steps
        a = int(strength * (1 - i / steps) ** 1.6)
        d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=tuple(colour_rgb[:3]) + (a,))
    layer = layer.filter(ImageFilter.GaussianBlur(max(1, radius // 8)))
    im.alpha_composite(layer)
    return im


def hills(im, base_y, seed=2, fill=None, roughness=40):
    """A silhouette of rolling hills along the bottom from base_y."""
    rnd = random.Random(seed)
    w, h = im.size
    d = ImageDraw.Draw(im)
    points = [(0, h)]
    phase = rnd.random() * 6.28
    for x in range(0, w + 16, 16):
        y = base_y + math.sin(x / 140.0 + phase) * roughness * 0.6 + math.sin(x / 53.0) * roughness * 0.25
        points.append((x, y))
    points.append((w, h))
    d.polygon(points, fill=fill or colour("silhouette"))
    return im


def harbour(im, base_y, seed=3, fill=None):
    """A harbour village silhouette: houses with pitched roofs, a lighthouse, a pier."""
    rnd = random.Random(seed)
    w, h = im.size
    d = ImageDraw.Draw(im)
    f = fill or colour("silhouette")
    x = 0
    while x < w:
        bw = rnd.randrange(40, 90)
        bh = rnd.randrange(40, 110)
        d.rectangle([x, base_y - bh, x + bw, h], fill=f)
        d.polygon([(x - 4, base_y - bh), (x + bw // 2, base_y - bh - rnd.randrange(18, 40)), (x + bw + 4, base_y - bh)], fill=f)
        if rnd.random() < 0.6:
            wx, wy = x + bw // 3, base_y - bh + 16
            d.rectangle([wx, wy, wx + 8, wy + 10], fill=colour("amber_light"))
        x += bw + rnd.randrange(0, 20)
    lx = int(w * 0.82)
    d.polygon([(lx - 14, base_y), (lx - 8, base_y - 190), (lx + 8, base_y - 190), (lx + 14, base_y)], fill=f)
    d.rectangle([lx - 12, base_y - 206, lx + 12, base_y - 190], fill=colour("amber_light"))
    d.polygon([(lx - 14, base_y - 206), (lx, base_y - 222), (lx + 14, base_y - 206)], fill=f)
    return im


def airship(im, centre, length, fill=None, lamp=True):
    """An airship silhouette: the envelope, its fins, the gondola and the rigging lines."""
    cx, cy = centre
    d = ImageDraw.Draw(im)
    f = fill or colour("silhouette")
    hl, hh = length // 2, length // 6
    d.ellipse([cx - hl, cy - hh, cx + hl, cy + hh], fill=f)
    d.polygon([(cx - hl + 10, cy), (cx - hl - 30, cy - hh - 14), (cx - hl - 20, cy)], fill=f)
    d.polygon([(cx - hl + 10, cy), (cx - hl - 30, cy + hh + 14), (cx - hl - 20, cy)], fill=f)
    gw, gh = length // 4, length // 14
    gy = cy + hh + length // 12
    d.rectangle([cx - gw // 2, gy, cx + gw // 2, gy + gh], fill=f)
    for t in (-0.4, 0.0, 0.4):
        d.line([(cx + t * gw, gy), (cx + t * hl, cy + hh - 4)], fill=f, width=2)
    if lamp:
        glow(im, (cx + gw // 2 - 6, gy + gh // 2), 14, PALETTE["amber_light"], 230)
    return im


def wood(size, seed=4, horizontal=True):
    """Planks with grain."""
    rnd = random.Random(seed)
    w, h = size
    im = Image.new("RGBA", size, colour("wood"))
    d = ImageDraw.Draw(im)
    plank = 28
    for p in range(0, h if horizontal else w, plank):
        shade = mix(PALETTE["wood"], PALETTE["wood_light"], rnd.random() * 0.5)
        box = [0, p, w, p + plank - 2] if horizontal else [p, 0, p + plank - 2, h]
        d.rectangle(box, fill=shade + (255,))
        for _ in range(6):
            g = p + rnd.randrange(2, plank - 3)
            line = [(0, g), (w, g + rnd.randrange(-3, 4))] if horizontal else [(g, 0), (g + rnd.randrange(-3, 4), h)]
            d.line(line, fill=colour("wood_dark", 120), width=1)
        edge = [0, p + plank - 2, w, p + plank] if horizontal else [p + plank - 2, 0, p + plank, h]
        d.rectangle(edge, fill=colour("wood_dark"))
    return im


def brass(size, rounded=8):
    """A brass plate: a vertical sheen between dark edges, with a rim."""
    w, h = size
    im = vertical_gradient(size, [(0.0, PALETTE["brass_light"]), (0.4, PALETTE["brass"]), (1.0, PALETTE["brass_dark"])])
    mask = Image.new("L", size, 0)
    ImageDraw.Draw(mask).rounded_rectangle([0, 0, w - 1, h - 1], radius=rounded, fill=255)
    out = Image.new("RGBA", size, (0, 0, 0, 0))
    out.paste(im, (0, 0), mask)
    ImageDraw.Draw(out).rounded_rectangle([0, 0, w - 1, h - 1], radius=rounded, outline=colour("brass_dark"), width=2)
    return out


def paper(size, seed=5):
    """Aged paper with soft stains and a darker edge."""
    rnd = random.Random(seed)
    w, h = size
    im = Image.new("RGBA", size, colour("paper"))
    stains = Image.new("RGBA", size, (0, 0, 0, 0))
    d = ImageDraw.Draw(stains)
    for _ in range(8):
        cx, cy, r = rnd.randrange(w), rnd.randrange(h), rnd.randrange(10, max(12, w // 4))
        d.ellipse([cx - r, cy - r, cx + r, cy + r], fill=colour("paper_dark", 60))
    im.alpha_composite(stains.filter(ImageFilter.GaussianBlur(8)))
    ImageDraw.Draw(im).rectangle([0, 0, w - 1, h - 1], outline=colour("paper_dark"), width=3)
    return im


def outlined(draw, shape, points, fill, outline=None, width=2):
    """Draws a polygon or ellipse with the pointer-style dark outline."""
    outline = outline or colour("ink")
    if shape == "polygon":
        draw.polygon(points, fill=fill, outline=outline)
        draw.line(list(points) + [points[0]], fill=outline, width=width, joint="curve")
    else:
        draw.ellipse(points, fill=fill, outline=outline, width=width)
