-- The lantern power in use: a great warm light opens in the middle of the screen and fades,
-- in 1.6 seconds (longer than the stats' time_delay_use).
fx_lantern = {
  {
    gfx = "misc/stats/lantern_light.png",
    blend = 2,
    show = { { 0, 1.6 } },
    params = {
      { t = 0, x = 512, y = 384, sx = 0.2, sy = 0.2, a = 0 },
      { t = 0.5, sx = 1.6, sy = 1.6, a = 0.9 },
      { t = 1.6, sx = 2.4, sy = 2.4, a = 0 },
    },
  },
}
