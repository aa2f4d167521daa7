-- The helping shine: an amber star that opens over one object of the scene now and then.
-- highlight[scene]: the first shine after initial_time seconds, then a pause of min_time to
-- max_time seconds between shines; the hard game waits hard_factor times longer.
highlight_anim_dir = "misc/highlight"
highlight_anim_name = "shine"
highlight_anim_ext = "png"
highlight_anim_speed = 20

highlight = {
  airship1 = { initial_time = 20, min_time = 12, max_time = 25, hard_factor = 2 },
  airship2 = { initial_time = 25, min_time = 15, max_time = 30, hard_factor = 2 },
  square = { initial_time = 30, min_time = 15, max_time = 30, hard_factor = 1.5 },
  shop = { initial_time = 30, min_time = 15, max_time = 30, hard_factor = 1.5 },
}
