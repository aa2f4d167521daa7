-- The night sky seen through the deck's telescope: the constellations (their stars in scene
-- pixels), the twinkle, the polygon where the peephole follows the pointer, and the random
-- filling stars. The filling stars' y range ends at stars_x_max as well (the telescope reads
-- both upper bounds from it), so the sky is square: both x and y run up to 720. They keep to
-- the right of x 380, clear of the Kite, so that no filling star spoils its count.
rand_scale_min = 0.5
rand_scale_max = 1.1
alpha_min = 0.45
alpha_max = 1.0
alpha_time = 3
stars_conf = {
  -- The Kite, the constellation the captain's chart asks for.
  { name = "kite", peephole_scale = 1, stars = { {250, 190}, {300, 140}, {350, 190}, {300, 280}, {300, 230} } },
  -- The Anchor, low in the south.
  { name = "anchor", peephole_scale = 1, stars = { {520, 520}, {560, 470}, {600, 520}, {560, 560}, {560, 420} } },
  -- The Gull's few stars on the left of the sky.
  { name = "gull", peephole_scale = 1, stars = { {90, 420}, {140, 440}, {190, 415}, {120, 610}, {230, 650} } },
}
hide_cursor_area = { {40, 40}, {740, 40}, {740, 728}, {40, 728} }
filling_stars = 80
stars_x_min = 380
stars_x_max = 720
stars_y_min = 40
tolerance_x = 8
tolerance_y = 8
peephole_default = "scenes/ce_telescope/peephole.png"
peephole_radius = 150
