-- The harbour village's square at dusk, the first scene of the village: the airship moored
-- above the roofs with its rope ladder down (the way back up, leaving the village's scenes
-- behind), the harbour master's hand cart by the quay and the cargo crate the airship lowered.
-- The crate can be dragged onto the cart, where it stays. The lamp post's flame flickers and
-- the rain goes on.
-- Pictures made by tools/content/make_square.py (the rain is the deck's, from
-- tools/content/make_scene_life.py); pointer ids from misc/pointers/cursor_conf.lua (4 the
-- looking eye, 5 the way-out arrow, 6 the dragging hand).

script_execute("scenes/scene_parts.lua")
local parts = scene_parts

-- The rack of stacked crates left of the ladder: its three places (scene pixels), two below
-- and one on top, where the small crate stands at first.
local rack_places = {
  { x_rational = 32, y_rational = 565, dx = 88, dy = 86, valign = "bottom" },
  { x_rational = 130, y_rational = 565, dx = 88, dy = 86, valign = "bottom" },
  { x_rational = 80, y_rational = 465, dx = 90, dy = 86, valign = "bottom",
    object_obj = "stack_crate", item_obj = "stack_crate_item" },
}

-- Where the crate rests on the cart's bed.
local crate_on_cart = { x = 752, y = 500 }

local function crate_is_on_cart()
  return tonumber(msg_send("x?", "crate")) == crate_on_cart.x
end

level = {
  parts.background("square_background", "scenes/square/background.jpg"),
  -- Up to the airship: the village's scenes are saved and unloaded on the way.
  parts.door({ name = "ladder_airship", scene = "airship2", free_current = true, tooltip_str_id = "square_ladder_tip",
               file = "scenes/square/ladder.png", x = 300, y = 338 }),
  parts.picture({ name = "lamp_glow", file = "scenes/square/lamp_glow.png", x = 610, y = 268,
                  on_init_fnc = function() parts.flicker(0.5, 0.5, 30, 6) end }),
  -- Into the chandler's shop.
  parts.door({ name = "door_shop", scene = "shop", tooltip_str_id = "square_shop_tip",
               file = "scenes/square/shop_door.png", x = 500, y = 395 }),
  -- The harbour's notice board with the travel chart.
  parts.door({ name = "door_map", scene = "village_map", tooltip_str_id = "square_map_tip",
               file = "scenes/square/map_board.png", x = 958, y = 560 }),
  {
    -- The rack: a click on the small crate takes it, the crate used on a free place puts it there.
    kind = "grid",
    name = "crate_rack",
    active = true,
    no_shine = true,
    tooltip_str_id = "square_rack_tip",
    pointer_id = 4,
    sprites = { { filename = "scenes/square/crate_rack.png", x_rational = 125, y_rational = 540 } },
    slots = rack_places,
    on_init_fnc = function()
      msg_send("grid_add_pair", "crate_rack", { obj = "stack_crate", item = "stack_crate_item" })
    end,
    on_get_fnc = function() description("square_rack_take") end,
    on_put_fnc = function() description("square_rack_put") end,
  },
  -- Stands in the rack; the rack draws it and hands it out.
  parts.picture({ name = "stack_crate", file = "scenes/square/stack_crate.png", x = 125, y = 514 }),
  {
    -- Takes the crate only; the crate is then set on its bed.
    kind = "draggable",
    name = "cart",
    active = true,
    no_shine = true,
    tooltip_str_id = "square_cart_tip",
    pointer_id = 4,
    sprites = { { filename = "scenes/square/cart.png", x_rational = 760, y_rational = 560 } },
    on_drag_end_fnc = function()
      local info = {}
      msg_send("on_drag_end_info", "cart", { info = info })
      if info.obj == "crate" then
        msg_send("pos_set", "crate", crate_on_cart)
        description("square_crate_loaded")
      else
        msg_send("on_drag_end_return_obj", "cart", { obj = false })
      end
    end,
  },
  {
    -- Hands itself out until it is on the cart.
    kind = "draggable",
    name = "crate",
    active = true,
    tooltip_str_id = "square_crate_tip",
    pointer_id = 6,
    click_sound = "crate",
    sprites = { { filename = "scenes/square/crate.png", x_rational = 300, y_rational = 600 } },
    on_drag_begin_fnc = function()
      if not crate_is_on_cart() then msg_send("on_drag_begin_return_obj", "crate", { obj = "crate" }) end
    end,
  },
  {
    -- The harbour master on the quay, dozing under his sou'wester until spoken to: a question
    -- whose right answer leads on to what he knows; the others send the player away, told to
    -- come back and ask about the captain.
    kind = "speaker",
    name = "harbour_master",
    active = true,
    tooltip_str_id = "square_master_tip",
    pointer_id = 4,
    sprites = { { filename = "scenes/square/harbour_master.png", x_rational = 700, y_rational = 360 } },
    questions = {
      { question_str_id = "square_master_q1", answer_1_str_id = "square_master_q1_a1",
        answer_2_str_id = "square_master_q1_a2", answer_3_str_id = "square_master_q1_a3",
        answer_4_str_id = "square_master_q1_a4", goodbye_2_str_id = "square_master_q1_bye2",
        goodbye_3_str_id = "square_master_q1_bye3", goodbye_4_str_id = "square_master_q1_bye4",
        ante_question_str_id = "square_master_q1_ante" },
      { question_str_id = "square_master_q2" },
    },
    sleep_anim_dir = "scenes/square/master",
    sleep_anim_name = "sleep",
    sleep_anim_ext = "png",
    sleep_anim_x_rational = 700,
    sleep_anim_y_rational = 282,
    sleep_frame_rate = 8,
    eyes_anim_dir = "scenes/square/master",
    eyes_anim_name = "eyes",
    eyes_anim_ext = "png",
    eyes_anim_x_rational = 700,
    eyes_anim_y_rational = 282,
    eyes_frame_rate = 8,
    mouth_anim_dir = "scenes/square/master",
    mouth_anim_name = "mouth",
    mouth_anim_ext = "png",
    mouth_anim_x_rational = 700,
    mouth_anim_y_rational = 282,
    mouth_frame_rate = 10,
    -- The conversation had: the player knows where the captain went and where charts are kept
    -- (the telegraph takes off only once he does).
    on_finish_fnc = function()
      lv_g.met_master = true
      task_step("meet_harbour_master")
      description("square_master_done")
    end,
  },
  -- The lighthouse beyond the quay: the background's own picture of it, taking clicks on the tower.
  parts.background_piece({
    name = "lighthouse",
    tooltip_str_id = "square_lighthouse_tip",
    file = "scenes/square/background.jpg",
    crop = { 900, 204, 960, 416 },
    poly = parts.shape({ { -18, -105 }, { 18, -105 }, { 28, 105 }, { -28, 105 } }),
    says = "square_lighthouse",
  }),
  parts.picture({ name = "rain", file = "scenes/airship2/rain.png", x = 512, y = 336,
                  on_init_fnc = function() parts.rain_falls(0.5) end }),
  -- The way to the railway yard by the pier.
  parts.door({ name = "door_station", scene = "station", tooltip_str_id = "square_station_tip",
               file = "scenes/square/station_sign.png", x = 410, y = 450 }),
  {
    -- The gust's power, a brass wind rose caught by the lamp post.
    kind = "power",
    name = "gust_power",
    active = true,
    stat_name = "gust",
    tooltip_str_id = "power_tip",
    sprites = { { filename = "scenes/square/power_gust.png", x_rational = 560, y_rational = 630 } },
  },
  {
    -- A jewel piece on the harbour wall.
    kind = "mana",
    name = "square_jewel",
    active = true,
    tooltip_str_id = "mana_tip",
    sprites = { { filename = "scenes/square/jewel_shard.png", x_rational = 960, y_rational = 440 } },
  },
  {
    -- The storm strikes the lighthouse now and then.
    kind = "lightning",
    name = "square_lightning",
    active = false,
    x_rational = 860,
    y_rational = 10,
    end_point_x_rational = 928,
    end_point_y_rational = 200,
    image = "scenes/square/bolt_step.png",
    jag_rational = 0.5,
    min_step_length_rational = 12,
    max_step_length_rational = 26,
    time_to_live_rational = 0.7,
    max_scale_rational = 1.5,
    n_branches = 4,
    min_radius_rational = 20,
    max_radius_rational = 60,
    branch_angle_rational = 0.9,
    -- A strike every eight seconds, as long as the scene is up.
    on_init_fnc = function()
      attach_fx({ kind = "timed", name = "storm", program = {
        -- A calm first: a programme's start is taken again only once another entry was entered.
        { name = "calm", start_time = 1, end_time = 2, reset = function() end },
        { name = "strike", start_time = 5, end_time = 8, reset = function() msg_send("activate", "square_lightning", { activate = true }) end },
      } }, "")
      fx_set_looping("storm", true, "")
      fx_set_play("storm", true, "")
    end,
  },
}

level.on_enter_fnc = function()
  -- The harbour's chapter of the diary, from the first landing on.
  enable_chapter("harbour")
  add_drag_on("crate")
  add_drag_on("cart")
  -- The village's objective becomes known at the first landing at the latest (the captain's
  -- letter and note tell of it in the cabin).
  if not lv_g.square_tasks then
    lv_g.square_tasks = true
    parts.objective_known("meet_harbour_master")
  end
end
