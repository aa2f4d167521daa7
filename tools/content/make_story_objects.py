#!/usr/bin/python3
"""Makes the pictures of the objects that interrupt play and of the deck's living objects,
drawn with storm_art:
- assets/misc/story/highlight.png and highlight.lua: the soft amber ring that pulses around a
  story's object (the show "history_obj" of obj_story_settings.animation_file);
- assets/misc/story/alt_photo.png: the photo of the stories' alternative presentation;
- assets/scenes/airship1/letter.png: the captain's letter, folded and sealed on the cabin table;
- assets/scenes/airship1/letter_photo.png: the photograph that shows with the letter;
- assets/scenes/airship1/name_plate.png: the brass plate that carries the ship's name;
- assets/misc/speaker/question_back.png, answer_back.png: the strips under a speaker's lines;
- assets/scenes/square/harbour_master.png: the harbour master by the lamp post, and his head's
  frames in assets/scenes/square/master/: sleep0000.. (dozing, eyes opening), eyes0000.. (a
  blink now and then) and mouth0000.. (talking);
- assets/scenes/airship2/: the stove pipe and its smoke puff (chimney.png, smoke.png), the two
  rope ladders of the rigging (rigging_fore.png, rigging_aft.png) and the ship's bell on its
  bracket (bell_mount.png, bell_normal.png, bell_hi.png, bell_press.png, bell_press_normal.png).
Prints the centres the scene files use."""
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import storm_art as art  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ASSETS = os.path.join(HERE, "..", "..", "assets")
STORY = os.path.join(ASSETS, "misc", "story")
SPEAKER = os.path.join(ASSETS, "misc", "speaker")
CABIN = os.path.join(ASSETS, "scenes", "airship1")
SQUARE = os.path.join(ASSETS, "scenes", "square")
DECK = os.path.join(ASSETS, "scenes", "airship2")

LETTER_CENTRE = (250, 503)
PLATE_CENTRE = (660, 418)
MASTER_CENTRE = (700, 360)
HEAD_SIZE = (72, 84)
# The head's centre on the screen: the top of the figure.
HEAD_CENTRE = (700, 282)
CHIMNEY_CENTRE = (985, 470)
# The bracket and the bell share one picture size, centred on the same point.
BELL_CENTRE = (146, 372)
BELL_SIZE = (84, 130)
RIGGING = {"fore": (300, 270), "aft": (740, 270)}


def save(im, *path):
    im.save(os.path.join(*path), optimize=True)


def highlight():
    """A ring of amber light, brightest at its rim, clear in the middle."""
    s = 200
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    c = s / 2
    for i in range(30):
        r = 60 + i * 1.2
        a = int(150 * math.sin(math.pi * i / 30))
        d.ellipse([c - r, c - r, c + r, c + r], outline=art.colour("amber_light", a), width=2)
    return im.filter(ImageFilter.GaussianBlur(4))


HIGHLIGHT_LUA = """-- The highlight around a story's object: one ring of light that swells and fades, 2 s a loop.
-- Made by tools/content/make_story_objects.py.
history_obj = {
  { gfx = "misc/story/highlight.png", blend = 2, show = { { 0, 2 } },
    params = {
      { t = 0, x = 0, y = 0, sx = 0.85, sy = 0.85, r = 0, a = 0.25 },
      { t = 1, sx = 1.1, sy = 1.1, a = 0.9 },
      { t = 2, x = 0, y = 0, sx = 0.85, sy = 0.85, r = 0, a = 0.25 },
    } },
}
"""


def photo_frame(size, picture):
    """A photograph on card: a pale border, the picture in sepia, a soft shadow."""
    w, h = size
    im = Image.new("RGBA", (w + 16, h + 16), (0, 0, 0, 0))
    sh = Image.new("RGBA", im.size, (0, 0, 0, 0))
    ImageDraw.Draw(sh).rectangle([10, 12, w + 10, h + 12], fill=(0, 0, 0, 140))
    im.alpha_composite(sh.filter(ImageFilter.GaussianBlur(5)))
    card = art.paper((w, h), seed=11)
    inner = picture.resize((w - 24, h - 24))
    grey = inner.convert("L")
    sepia = Image.merge("RGBA", (grey.point(lambda v: min(255, int(v * 1.07) + 18)),
                                 grey.point(lambda v: int(v * 0.93) + 8),
                                 grey.point(lambda v: int(v * 0.72)),
                                 Image.new("L", grey.size, 255)))
    card.alpha_composite(sepia, (12, 12))
    ImageDraw.Draw(card).rectangle([12, 12, w - 13, h - 13], outline=art.colour("ink", 160), width=1)
    im.alpha_composite(card, (4, 2))
    return im


def captain_portrait(size):
    """The captain at the helm before the airship: a figure in a peaked cap against the sky."""
    w, h = size
    im = art.sky((w, h), seed=21, stars=10)
    art.airship(im, (w // 2 + 30, h // 4), w // 2, fill=art.colour("deep_blue"), lamp=False)
    d = ImageDraw.Draw(im)
    cx = w // 2 - 20
    # Shoulders and coat.
    d.ellipse([cx - 70, h - 120, cx + 70, h + 60], fill=art.colour("night"))
    d.line([(cx, h - 110), (cx, h)], fill=art.colour("brass"), width=3)
    for k in range(3):
        d.ellipse([cx - 4 + 14, h - 90 + k * 26, cx + 4 + 14, h - 82 + k * 26], fill=art.colour("brass_light"))
    # Head, beard and cap.
    d.ellipse([cx - 30, h - 190, cx + 30, h - 118], fill=art.colour("paper_dark"))
    d.chord([cx - 30, h - 160, cx + 30, h - 108], 0, 180, fill=art.colour("wood_dark"))
    d.rectangle([cx - 36, h - 200, cx + 36, h - 178], fill=art.colour("night"))
    d.polygon([(cx - 40, h - 178), (cx + 40, h - 178), (cx + 30, h - 170), (cx - 30, h - 170)], fill=art.colour("ink"))
    d.rectangle([cx - 6, h - 196, cx + 6, h - 186], fill=art.colour("brass_light"))
    d.ellipse([cx - 14, h - 160, cx - 6, h - 154], fill=art.colour("ink"))
    d.ellipse([cx + 6, h - 160, cx + 14, h - 154], fill=art.colour("ink"))
    return im


def harbour_view(size):
    """The harbour seen from the airship: roofs, the lighthouse, the sea."""
    w, h = size
    im = art.sky((w, h), seed=23, stars=20)
    art.harbour(im, int(h * 0.72), seed=5, fill=art.colour("night"))
    ImageDraw.Draw(im).rectangle([0, int(h * 0.8), w, h], fill=art.colour("sea"))
    return im


def letter():
    """A folded letter on the table, its wax seal red, a corner lifted."""
    w, h = 120, 64
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sh = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(sh).polygon([(10, 22), (112, 16), (116, 58), (14, 62)], fill=(0, 0, 0, 150))
    im.alpha_composite(sh.filter(ImageFilter.GaussianBlur(3)))
    paper = art.paper((100, 44), seed=7).rotate(-3, expand=True, resample=Image.BICUBIC)
    im.alpha_composite(paper, (6, 4))
    d = ImageDraw.Draw(im)
    # The fold and the lines of writing showing through.
    d.line([(10, 28), (104, 23)], fill=art.colour("paper_dark"), width=2)
    for k in range(3):
        d.line([(22, 34 + k * 6), (84 - k * 8, 31 + k * 6)], fill=art.colour("ink", 90), width=1)
    d.ellipse([50, 16, 70, 34], fill=art.colour("ember"), outline=(120, 30, 20, 255), width=2)
    d.ellipse([56, 22, 64, 28], fill=(170, 50, 30, 255))
    return im


def name_plate():
    """A brass plate with screw heads, room for the ship's name in the middle."""
    w, h = 200, 50
    im = art.brass((w, h), rounded=10)
    d = ImageDraw.Draw(im)
    d.rounded_rectangle([8, 8, w - 9, h - 9], radius=6, outline=art.colour("brass_dark"), width=2)
    for x in (16, w - 17):
        d.ellipse([x - 4, h // 2 - 4, x + 4, h // 2 + 4], fill=art.colour("brass_dark"))
        d.line([(x - 3, h // 2), (x + 3, h // 2)], fill=art.colour("brass_light"), width=1)
    return im


def strip(size, top, bottom, alpha):
    """A band for a line of dialogue, soft at its ends only: the question's and the answers'
    bands lie one under the other and join into one backing behind every line."""
    w, h = size
    im = art.vertical_gradient((w, h), [(0.0, top), (1.0, bottom)])
    mask = Image.new("L", (w, h + 40), 0)
    md = ImageDraw.Draw(mask)
    md.rounded_rectangle([12, 0, w - 13, h + 39], radius=12, fill=alpha)
    mask = mask.filter(ImageFilter.GaussianBlur(5)).crop((0, 20, w, h + 20))
    im.putalpha(mask)
    ImageDraw.Draw(im).line([(30, h - 3), (w - 31, h - 3)], fill=art.colour("brass", 150), width=1)
    return im


def figure():
    """The harbour master: oilskin coat, sou'wester hat, a lantern in his hand; the head is left
    for the head frames, which are drawn over it."""
    w, h = 130, 240
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    sh = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ImageDraw.Draw(sh).ellipse([14, h - 22, w - 14, h - 4], fill=(0, 0, 0, 150))
    im.alpha_composite(sh.filter(ImageFilter.GaussianBlur(4)))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    cx = w // 2
    coat = (196, 150, 48, 255)
    # Boots and legs.
    art.outlined(d, "polygon", [(cx - 30, h - 60), (cx - 6, h - 60), (cx - 6, h - 14), (cx - 34, h - 14)], art.colour("wood_dark"), ink)
    art.outlined(d, "polygon", [(cx + 6, h - 60), (cx + 30, h - 60), (cx + 34, h - 14), (cx + 6, h - 14)], art.colour("wood_dark"), ink)
    # The oilskin coat, wide at the hem.
    art.outlined(d, "polygon", [(cx - 30, 86), (cx + 30, 86), (cx + 46, h - 52), (cx - 46, h - 52)], coat, ink)
    d.line([(cx, 90), (cx, h - 54)], fill=art.colour("ink"), width=2)
    for k in range(4):
        d.ellipse([cx + 5, 104 + k * 24, cx + 11, 110 + k * 24], fill=art.colour("brass_dark"))
    # Arms; the left hand holds a lantern.
    art.outlined(d, "polygon", [(cx - 30, 88), (cx - 44, 96), (cx - 56, 160), (cx - 44, 164), (cx - 34, 110)], coat, ink)
    art.outlined(d, "polygon", [(cx + 30, 88), (cx + 44, 96), (cx + 50, 156), (cx + 38, 158), (cx + 32, 110)], coat, ink)
    d.line([(cx - 50, 164), (cx - 50, 176)], fill=ink, width=2)
    art.outlined(d, "polygon", [(cx - 60, 176), (cx - 40, 176), (cx - 42, 204), (cx - 58, 204)], art.colour("brass"), ink)
    d.rectangle([cx - 55, 182, cx - 45, 198], fill=art.colour("amber_light"))
    art.glow(im, (cx - 50, 190), 26, art.PALETTE["amber_light"], 170)
    # Neck and collar; the head frames cover from here up.
    d = ImageDraw.Draw(im)
    d.rectangle([cx - 12, 72, cx + 12, 90], fill=art.colour("paper_dark"))
    return im


def head(eyes_open, mouth_open):
    """The head: sou'wester hat, grey beard, eyes open by 0 .. 1, mouth open by 0 .. 1."""
    w, h = HEAD_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    cx = w // 2
    skin = (222, 178, 140, 255)
    beard = (206, 206, 214, 255)
    # Face and ears.
    art.outlined(d, "ellipse", [cx - 24, 18, cx + 24, 74], skin, ink)
    # Beard round the chin.
    art.outlined(d, "polygon", [(cx - 24, 46), (cx + 24, 46), (cx + 18, 76), (cx, 84), (cx - 18, 76)], beard, ink)
    d.chord([cx - 12, 50, cx + 12, 60], 180, 360, fill=beard)
    # The mouth in the beard.
    mh = 2 + int(8 * mouth_open)
    d.ellipse([cx - 7, 60 - mh // 2, cx + 7, 60 + mh // 2 + 1], fill=(70, 30, 30, 255), outline=ink, width=1)
    # Nose.
    d.ellipse([cx - 5, 38, cx + 5, 50], fill=(210, 150, 120, 255), outline=ink, width=1)
    # Eyes: lids close from the top.
    for ex in (cx - 11, cx + 11):
        if eyes_open > 0.15:
            eh = max(1, int(5 * eyes_open))
            d.ellipse([ex - 4, 36 - eh, ex + 4, 36 + eh], fill=(250, 250, 240, 255), outline=ink, width=1)
            d.ellipse([ex - 2, 36 - min(eh, 2), ex + 2, 36 + min(eh, 2)], fill=ink)
        else:
            d.arc([ex - 5, 31, ex + 5, 39], 20, 160, fill=ink, width=2)
        d.line([(ex - 6, 28), (ex + 5, 27)], fill=beard, width=3)
    # The sou'wester: wide brim, low crown, shining with rain.
    hat = (226, 176, 52, 255)
    art.outlined(d, "polygon", [(cx - 34, 24), (cx + 34, 24), (cx + 30, 32), (cx - 38, 30)], hat, ink)
    art.outlined(d, "polygon", [(cx - 20, 4), (cx + 20, 4), (cx + 26, 26), (cx - 26, 26)], hat, ink)
    d.line([(cx - 12, 8), (cx - 16, 22)], fill=(255, 230, 150, 255), width=2)
    return im


def chimney():
    """A brass stove pipe with a cap, stayed to the rail."""
    w, h = 50, 170
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    pipe = art.brass((22, h - 24), rounded=3)
    im.alpha_composite(pipe, (14, 20))
    art.outlined(d, "polygon", [(6, 14), (44, 14), (38, 24), (12, 24)], art.colour("brass_dark"), ink)
    art.outlined(d, "polygon", [(12, 2), (38, 2), (44, 14), (6, 14)], art.colour("brass"), ink)
    for y in (60, 110):
        d.line([(14, y), (36, y)], fill=art.colour("brass_dark"), width=3)
    return im


def smoke_puff():
    """A soft grey puff, lighter in the middle."""
    s = 48
    im = Image.new("RGBA", (s, s), (0, 0, 0, 0))
    art.glow(im, (s // 2, s // 2), s // 2 - 2, (150, 150, 170), 220)
    return im


SMOKE_LUA = """-- The smoke of the deck's stove pipe: grey puffs born at the pipe's cap (dLocus) rise against
-- the rain, drift to the left with the wind, swell and fade within 2.5 s. About 10 a second
-- while the stove burns (gActive). Picture made by tools/content/make_story_objects.py.

SetTexture("smoke.png")
SetBlendMode(kBlendNormal)

RequireVelocity()
pAge = Allocate(1)

pPosition:Init(dLocus + fRange(Vec2(-4, -2), Vec2(4, 2)))
pVelocity:Init(fRange(Vec2(-26, -46), Vec2(-10, -30)))
pScale:Init(fRange(0.4, 0.6))

pAge:Anim(pAge + fAge())
pPosition:Anim(pPosition + fTimeScale(pVelocity))
pScale:Anim(pScale * 1.008)
pColor:Anim(fFade(pAge, Color(0.75, 0.75, 0.82, 0.75), 900, Color(0.6, 0.62, 0.72, 0.45), 2500, Color(0.5, 0.52, 0.62, 0)))
Anim(fExpire(fLess(2500, pAge)))

SetNumParticles(48)
NewParticleGenerator()

gActive = false
function Update(dt)
  if gActive then
    CreateParticles(ParticlesPerSecond(10, dt * 1000))
  end
end
"""


def rope_ladder(height, lean):
    """Ratlines: two shrouds from the envelope to the rail with rungs between them."""
    w = 120
    im = Image.new("RGBA", (w, height), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    rope = art.colour("paper_dark")
    top_l, top_r = (w // 2 - 10 + lean, 0), (w // 2 + 10 + lean, 0)
    bot_l, bot_r = (w // 2 - 44, height - 1), (w // 2 + 44, height - 1)
    for a, b in ((top_l, bot_l), (top_r, bot_r)):
        d.line([a, b], fill=art.colour("ink"), width=4)
        d.line([a, b], fill=rope, width=2)
    for k in range(1, 12):
        t = k / 12.0
        xl = top_l[0] + (bot_l[0] - top_l[0]) * t
        xr = top_r[0] + (bot_r[0] - top_r[0]) * t
        y = t * (height - 1)
        d.line([(xl, y), (xr, y + 2)], fill=rope, width=2)
    return im


def bell(state):
    """The ship's bell hanging from the bracket's hook (the bracket is bell_mount.png, the same
    size): brass, its clapper showing; hover lights it, a press swings it."""
    w, h = BELL_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    ink = art.colour("ink")
    body = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(body)
    cx, top = 34, 46
    shine = state in ("hi", "press")
    fill = art.colour("brass_light") if shine else art.colour("brass")
    art.outlined(d, "polygon", [(cx - 6, top), (cx + 6, top), (cx + 8, top + 8), (cx - 8, top + 8)], art.colour("brass_dark"), ink)
    pts = [(cx - 12, top + 8), (cx + 12, top + 8), (cx + 18, top + 26), (cx + 22, top + 52), (cx + 30, top + 62),
           (cx - 30, top + 62), (cx - 22, top + 52), (cx - 18, top + 26)]
    art.outlined(d, "polygon", pts, fill, ink)
    d.line([(cx - 8, top + 16), (cx - 14, top + 54)], fill=art.colour("amber_light") if shine else art.colour("brass_light"),
           width=3)
    d.line([(cx - 28, top + 58), (cx + 28, top + 58)], fill=art.colour("brass_dark"), width=2)
    # The clapper: hanging straight, or swung to the side when struck.
    off = 12 if state == "press" else 0
    d.line([(cx, top + 26), (cx + off, top + 66)], fill=ink, width=3)
    d.ellipse([cx + off - 6, top + 62, cx + off + 6, top + 74], fill=art.colour("brass_dark"), outline=ink, width=2)
    if state == "press":
        body = body.rotate(-10, center=(cx, top), resample=Image.BICUBIC)
    if shine:
        art.glow(im, (cx, top + 40), 36, art.PALETTE["amber_light"], 120)
    im.alpha_composite(body)
    return im


def bell_mount():
    """The bracket on the mast's side the bell hangs from; a rope from the bell's crown ties it."""
    w, h = BELL_SIZE
    im = Image.new("RGBA", (w, h), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)
    ink = art.colour("ink")
    art.outlined(d, "polygon", [(w - 22, 4), (w - 8, 4), (w - 8, 34), (w - 22, 34)], art.colour("brass_dark"), ink)
    art.outlined(d, "polygon", [(18, 10), (w - 8, 10), (w - 8, 20), (18, 20)], art.colour("brass"), ink)
    d.line([(w - 15, 34), (30, 14)], fill=art.colour("brass_dark"), width=3)
    d.line([(34, 20), (34, 46)], fill=ink, width=2)
    return im


def main():
    for folder in (STORY, SPEAKER, CABIN, SQUARE, DECK, os.path.join(SQUARE, "master")):
        os.makedirs(folder, exist_ok=True)
    save(highlight(), STORY, "highlight.png")
    with open(os.path.join(STORY, "highlight.lua"), "w") as f:
        f.write(HIGHLIGHT_LUA)
    save(photo_frame((250, 200), harbour_view((250, 200))), STORY, "alt_photo.png")
    save(letter(), CABIN, "letter.png")
    save(photo_frame((220, 270), captain_portrait((220, 270))), CABIN, "letter_photo.png")
    save(name_plate(), CABIN, "name_plate.png")
    # 40 pixels wider than the speakers' text on each side (obj_speaker_settings: text_width 620,
    # background_dx 40 left of text_dx).
    save(strip((700, 48), art.PALETTE["night"], art.PALETTE["deep_blue"], 250), SPEAKER, "question_back.png")
    save(strip((700, 48), art.PALETTE["wood_dark"], art.PALETTE["wood"], 250), SPEAKER, "answer_back.png")
    save(figure(), SQUARE, "harbour_master.png")
    # Dozing at the first frame, awake at the last: waking plays them forward.
    sleep = [0.0, 0.0, 0.1, 0.3, 0.6, 1.0]
    for k, e in enumerate(sleep):
        save(head(e, 0.0), SQUARE, "master", "sleep%04d.png" % k)
    blink = [1.0] * 14 + [0.5, 0.0, 0.5]
    for k, e in enumerate(blink):
        save(head(e, 0.0), SQUARE, "master", "eyes%04d.png" % k)
    for k, m in enumerate([0.0, 0.6, 1.0, 0.4]):
        save(head(1.0, m), SQUARE, "master", "mouth%04d.png" % k)
    save(chimney(), DECK, "chimney.png")
    save(smoke_puff(), DECK, "smoke.png")
    with open(os.path.join(DECK, "smoke.lua"), "w") as f:
        f.write(SMOKE_LUA)
    save(rope_ladder(320, -20), DECK, "rigging_fore.png")
    save(rope_ladder(320, 20), DECK, "rigging_aft.png")
    for state in ("normal", "hi", "press", "press_normal"):
        save(bell(state if state != "press_normal" else "normal"), DECK, "bell_%s.png" % state)
    save(bell_mount(), DECK, "bell_mount.png")
    print("letter", LETTER_CENTRE, "plate", PLATE_CENTRE, "master", MASTER_CENTRE, "head", HEAD_CENTRE,
          "chimney", CHIMNEY_CENTRE, "bell", BELL_CENTRE, "rigging", RIGGING)


if __name__ == "__main__":
    main()
