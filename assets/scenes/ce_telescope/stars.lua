-- The night sky seen through the deck's telescope: the constellations (their stars in scene
-- pixels), the twinkle, the polygon where the peephole follows the pointer, and the random
-- filling stars.
-- The lens carries the chart's figure of the Kite as bright, steady stars; the sky's own stars
-- twinkle well below that brightness, so the two never look alike. A star the lens carries
-- lights gold where it lies within the tolerance of a sky star. The Kite's own stars sit 50 to
-- 140 pixels from one another, so on the way to the Kite single stars light, and all five at
-- once over it. The Kite lies left of the middle, where the lens reaches it from every side.
-- Every other star of the sky keeps its place, chosen so that nowhere else do more than two
-- stars light: no other figure looks almost like the Kite, and only the Kite lights all five.
-- The random filling stars lie in a band at the sky's right edge, beyond the reach of the
-- lens's stars (the peephole's centre stays at least its radius inside the sky, and the Kite
-- reaches 50 pixels either side of it). Their y range ends at stars_x_max as well (the
-- telescope reads both upper bounds from it).
rand_scale_min = 0.5
rand_scale_max = 1.1
alpha_min = 0.2
alpha_max = 0.6
alpha_time = 3
stars_conf = {
  -- The Kite, the constellation the captain's chart asks for.
  { name = "kite", peephole_scale = 1, stars = { {250, 300}, {300, 250}, {350, 300}, {300, 390}, {300, 340} } },
  -- The Anchor, low in the south.
  { name = "anchor", peephole_scale = 1, stars = { {501, 544}, {536, 481}, {618, 542}, {543, 554}, {567, 409} } },
  -- The Gull's few stars on the left of the sky.
  { name = "gull", peephole_scale = 1, stars = { {90, 420}, {140, 440}, {190, 415}, {120, 610}, {230, 650} } },
  -- The rest of the sky, row by row from the top.
  { name = "field", peephole_scale = 1, stars = {
    {645, 48}, {46, 50}, {240, 59}, {458, 63}, {109, 71}, {322, 73}, {587, 74}, {508, 92}, {210, 94},
    {414, 109}, {634, 113}, {307, 121}, {581, 124}, {262, 131}, {501, 143}, {165, 145}, {417, 180},
    {100, 181}, {164, 205}, {630, 206}, {536, 249}, {159, 264}, {58, 266}, {608, 267}, {103, 307},
    {165, 332}, {449, 338}, {647, 355}, {112, 362}, {45, 403}, {645, 409}, {424, 453}, {82, 488},
    {158, 505}, {138, 554}, {267, 591}, {321, 591}, {369, 605}, {629, 613}, {172, 618}, {402, 655},
    {127, 660}, {642, 660}, {269, 674}, {187, 677}, {354, 683}, {611, 697}, {557, 707}, {412, 712},
    {169, 720},
  } },
}
hide_cursor_area = { {40, 40}, {740, 40}, {740, 728}, {40, 728} }
filling_stars = 16
stars_x_min = 660
stars_x_max = 720
stars_y_min = 40
tolerance_x = 12
tolerance_y = 12
peephole_default = "scenes/ce_telescope/peephole.png"
peephole_radius = 150
