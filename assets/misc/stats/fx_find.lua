-- The hint pointer: a ring of amber light that closes in on the object the help lens found
-- (the animation's offset is the object's place), pulses, and fades, in two seconds.
fx_find = {
  {
    gfx = "misc/stats/find_ring.png",
    blend = 2,
    show = { { 0, 2 } },
    params = {
      { t = 0, x = 0, y = 0, sx = 2.4, sy = 2.4, a = 0 },
      { t = 0.4, sx = 1, sy = 1, a = 1 },
      { t = 0.8, sx = 1.2, sy = 1.2 },
      { t = 1.2, sx = 1, sy = 1 },
      { t = 1.6, sx = 1.2, sy = 1.2, a = 1 },
      { t = 2, sx = 1.4, sy = 1.4, a = 0 },
    },
  },
}
