-- The highlight around a story's object: one ring of light that swells and fades, 2 s a loop.
-- Made by tools/content/make_story_objects.py.
history_obj = {
  { gfx = "misc/story/highlight.png", blend = 2, show = { { 0, 2 } },
    params = {
      { t = 0, x = 0, y = 0, sx = 0.85, sy = 0.85, r = 0, a = 0.25 },
      { t = 1, sx = 1.1, sy = 1.1, a = 0.9 },
      { t = 2, x = 0, y = 0, sx = 0.85, sy = 0.85, r = 0, a = 0.25 },
    } },
}
