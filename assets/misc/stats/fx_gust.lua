-- The gust power in use: a swirl of wind spins up in the middle of the screen and blows away,
-- in 1.6 seconds (longer than the stats' time_delay_use).
fx_gust = {
  {
    gfx = "misc/stats/gust_swirl.png",
    blend = 2,
    show = { { 0, 1.6 } },
    params = {
      { t = 0, x = 512, y = 384, sx = 0.3, sy = 0.3, a = 0, rn = 2 },
      { t = 0.6, sx = 1.2, sy = 1.2, a = 0.85 },
      { t = 1.6, x = 700, sx = 1.8, sy = 1.8, a = 0 },
    },
  },
}
