-- The travel chart in the harbour office: the painted chart of the coast in its brass frame,
-- with the diary's two places on it, the airship's mooring mast ("airship") and the harbour
-- village ("village"). A click on a place's pin flies the little airship there; the trip ends
-- in that place's scene. The chart can be dragged to look around; it zooms out for a trip.
-- Pictures made by tools/content/make_puzzle_scenes.py (the chart's tiles are
-- chart_RRCC.jpg, 512 x 384 each, in map coordinates 1024 x 768).

script_execute("scenes/scene_parts.lua")
local parts = scene_parts

-- The places in map coordinates: name (the diary's area), scene, rectangle.
local places = {
  { name = "airship", scene = "airship2", x = 220, y = 150, w = 220, h = 170 },
  { name = "village", scene = "square", x = 610, y = 390, w = 200, h = 150 },
}

local function travel_to(n)
  return function() msg_send("map_travel", "chart", { a_idx = n }) end
end

level = {
  parts.background("map_background", "scenes/village_map/background.jpg"),
  {
    -- The places' pins lie before the chart, so that a click finds them first (the scene gives a
    -- click to the first object under it); the chart moves them with its view and the pin
    -- painter after it draws them on top.
    kind = "sprite",
    name = "pin_airship",
    active = true,
    tooltip_str_id = "map_airship_tip",
    pointer_id = 4,
    sprites = { { filename = "scenes/village_map/pin.png", x_rational = 330, y_rational = 235 } },
    on_click_fnc = travel_to(1),
  },
  {
    kind = "sprite",
    name = "pin_village",
    active = true,
    tooltip_str_id = "map_village_tip",
    pointer_id = 4,
    sprites = { { filename = "scenes/village_map/pin.png", x_rational = 710, y_rational = 465 } },
    on_click_fnc = travel_to(2),
  },
  -- Under the chart, which draws the turning mark over the reef and the arrow over the village
  -- itself: these take the clicks there (the chart moves them with its view).
  parts.sight({ name = "reef_mark", tooltip_str_id = "map_reef_tip", file = "scenes/village_map/signal_sup.png",
                x = 500, y = 420, says = "map_reef" }),
  parts.sight({ name = "here_mark", tooltip_str_id = "map_here_tip", file = "scenes/village_map/here.png",
                x = 710, y = 385, says = "map_here" }),
  {
    kind = "map",
    name = "chart",
    active = true,
    no_shine = true,
    dx = 800,
    dy = 450,
    x_rational = 512,
    y_rational = 310,
    rows = 2,
    columns = 2,
    gfx_files = "scenes/village_map/chart",
    flying_device_img = "scenes/village_map/device.png",
    foot_print_img = "scenes/village_map/footprint.png",
    popup_img = "scenes/village_map/popup.png",
    hilite_img = "scenes/village_map/hilite.png",
    signal_inf_img = "scenes/village_map/signal_inf.png",
    signal_sup_img = "scenes/village_map/signal_sup.png",
    youarehere_obj_obj = "you_are_here",
    cur_area = "village",
    on_init_fnc = function()
      for n, p in ipairs(places) do
        msg_send("map_area_add", "chart", { area = p })
        msg_send("map_area_enable", "chart", { a_idx = n, enable_cmd = true })
        msg_send("link_object_ext", "chart", { obj = "pin_" .. p.name, x = p.x + p.w / 2, y = p.y + p.h / 2 })
      end
      -- The signal turns over the reef off the coast, halfway between the two places; the arrow
      -- stands over the village, where the chart hangs.
      msg_send("map_set_signal", "chart", { x = 500, y = 420 })
      msg_send("link_object_ext", "chart", { obj = "reef_mark", x = 500, y = 420 })
      msg_send("link_object_ext", "chart", { obj = "here_mark", x = 710, y = 385 })
    end,
  },
  {
    kind = "dummy",
    name = "pin_painter",
    active = true,
    on_print_fnc = function()
      for _, name in ipairs({ "pin_airship", "pin_village" }) do
        msg_send("print_at", name, { x = msg_send("x?", name, {}), y = msg_send("y?", name, {}) })
      end
    end,
  },
  -- Drawn by the chart above the current place; not a scene object of its own.
  parts.picture({ name = "you_are_here", active = false, file = "scenes/village_map/here.png", x = 0, y = 0 }),
  -- The way back, below the chart beside the help lens: clear of the description band (y 18 to
  -- 102), so that it shows and takes clicks while a line is said.
  parts.door({ name = "map_exit", scene = "square", tooltip_str_id = "map_exit_tip",
               file = "scenes/village_map/exit.png", x = 180, y = 614 }),
}

-- The chart hangs in the village: whatever place the last trip or the ladders left in the diary,
-- the player stands here now, so the chart shows the village and the airship's pin flies.
level.on_enter_fnc = function()
  enable_chapter("harbour")
end

-- A trip that was under way when the game was saved flies on.
level.on_load_fnc = function()
  msg_send("map_check_pending_trip", "chart", {})
end
