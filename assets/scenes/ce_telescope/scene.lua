-- The deck's telescope: the night sky through its eyepiece. The captain's chart on the right
-- shows the Kite; the peephole follows the pointer over the sky carrying the chart's figure as
-- bright stars, and each of them that meets a sky star lights gold. When all five lie on the
-- sky's own Kite the view holds still, a chime rings and a jewel piece shows at the Kite's
-- heart. Until then each visit says that the bright figure is the chart's and the Kite to find
-- is the sky's, and the first one shows the tutorial hint at the chart.
-- Pictures made by tools/content/make_puzzle_places.py; the sky from stars.lua beside this file.

script_execute("scenes/scene_parts.lua")
local parts = scene_parts

level = {
  parts.background("telescope_background", "scenes/ce_telescope/background.jpg"),
  -- The sky under the telescope's lens (the background's own picture of it): a click says what
  -- to do until the Kite is found; then it takes no more clicks, the jewel does. No tooltip: the
  -- peephole follows the pointer there.
  parts.background_piece({
    name = "sky_look",
    file = "scenes/ce_telescope/background.jpg",
    crop = { 40, 40, 740, 728 },
    says = "telescope_howto",
  }),
  {
    kind = "telescope",
    name = "sky",
    active = true,
    stars = "scenes/ce_telescope/stars.lua",
    star = "scenes/ce_telescope/star.png",
    area_x1_rational = 40,
    area_y1_rational = 40,
    area_x2_rational = 740,
    area_y2_rational = 728,
    cur_cons_name = "kite",
    on_print_fnc = function()
      if lv_g.kite_found or msg_send("matching?", "sky") ~= "true" then return end
      lv_g.kite_found = true
      msg_send("activate", "sky_look", { activate = false })
      msg_send("activate", "kite_jewel", { activate = true })
      if telescope_found_sound then sfx_play(telescope_found_sound) end
      description("telescope_found")
    end,
  },
  parts.sight({ name = "kite_chart", tooltip_str_id = "telescope_chart_tip", file = "scenes/ce_telescope/chart.png",
                x = 890, y = 220, says = "telescope_chart_look" }),
  {
    -- Shows at the Kite's heart once the Kite is found.
    kind = "mana",
    name = "kite_jewel",
    active = false,
    tooltip_str_id = "mana_tip",
    sprites = { { filename = "scenes/ce_telescope/jewel_shard.png", x_rational = 300, y_rational = 316 } },
  },
  parts.door({ name = "telescope_exit", scene = "airship2", tooltip_str_id = "telescope_exit_tip",
               file = "scenes/ce_telescope/exit.png", x = 890, y = 640 }),
}

-- The sky also tells the weather: the storm holds until the captain's pages are found.
level.on_enter_fnc = function()
  if lv_g.kite_found then
    msg_send("activate", "sky_look", { activate = false })
    description(lv_g.storm_clear and "telescope_clear" or "telescope_storm")
    return
  end
  telescope_found_sound = telescope_found_sound or sfx_load("sounds/general/mini_good.ogg", false)
  description("telescope_howto")
  telescope_hint_due = get_user_int("hint_telescope") == 0
  if not telescope_hint_due then return end
  -- The hint waits for play to start (the scene fades in first).
  attach_fx({ kind = "timed", name = "first_hint", program = {
    { name = "wait_for_play", start_time = 0, end_time = 60, run = function()
      if telescope_hint_due and get_game_state() == 1 then
        telescope_hint_due = false
        set_user_int("hint_telescope", 1)
        requester("telescope_hint_body", "telescope_hint_title", 890, 220)
      end
    end },
  } }, "kite_chart")
  fx_set_play("first_hint", true, "kite_chart")
end
