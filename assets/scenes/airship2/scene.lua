-- The airship's deck above the cabin: the storm sky and the harbour beyond the rail, the
-- envelope's belly and rigging overhead, the mast with its lantern. The sail winch waits for
-- its crank: used on it, the crank goes into the socket and the sail is set, and the steering
-- wheel, told so, feels the wind. The wheel turns a quarter at each click, groaning on its
-- post, but holds no course until the binnacle beside it has its compass and a sea chart (both
-- found in the village). Rain sweeps over the deck and drums on it while the deck is shown; the
-- mast lantern flickers. Once the captain's three diary pages are found the storm breaks: the
-- rain stops and the evening light comes back. The hatch leads back down to the cabin, the rope
-- ladder over the rail down to the harbour (leaving the airship's scenes behind). With the sail
-- set, the course set, the storm gone and the harbour master spoken to, the engine telegraph
-- takes off: the airship rises from the harbour, and the game is over.
-- Pictures made by tools/content/make_airship2.py, tools/content/make_deck_objects.py,
-- tools/content/make_scene_life.py and tools/content/make_route_objects.py, sounds by
-- tools/content/make-scene-sounds; pointer ids from misc/pointers/cursor_conf.lua (3 the hand,
-- 4 the looking eye, 5 the way-out arrow).

script_execute("scenes/scene_parts.lua")
local parts = scene_parts

-- The telescope's tube and stand, from the picture's centre.
local telescope_tube = { { -58, -13 }, { 50, -69 }, { 66, -67 }, { 71, -55 }, { -40, 3 }, { -54, 0 } }
local telescope_whole = { { -58, -13 }, { 50, -69 }, { 66, -67 }, { 71, -55 }, { 20, -27 }, { 46, 83 }, { -44, 83 },
                          { -8, 5 }, { -48, 3 } }
-- The winch's drum, its cheeks and the socket, from the picture's centre.
local winch_shape = { { -65, -40 }, { 15, -40 }, { 15, -65 }, { 65, -65 }, { 80, 50 }, { -80, 50 } }

level = {
  parts.background("deck_background", "scenes/airship2/background.jpg"),
  -- The lantern on the mast: the background's own picture of it, taking clicks.
  parts.background_piece({
    name = "mast_lantern",
    tooltip_str_id = "airship2_lantern_tip",
    file = "scenes/airship2/background.jpg",
    crop = { 208, 274, 260, 326 },
    says = "airship2_lantern",
  }),
  -- The harbour's lighthouse beyond the roofs: the background's own picture of it.
  parts.background_piece({
    name = "deck_lighthouse",
    tooltip_str_id = "square_lighthouse_tip",
    file = "scenes/airship2/background.jpg",
    crop = { 822, 190, 858, 300 },
    says = "airship2_lighthouse",
  }),
  -- The envelope's belly overhead: the background's own picture of it.
  parts.background_piece({
    name = "deck_envelope",
    tooltip_str_id = "airship2_envelope_tip",
    file = "scenes/airship2/background.jpg",
    crop = { 110, 0, 960, 92 },
    says = "airship2_envelope",
  }),
  -- The telescope's tube where the set sail hangs behind it: the sail, listed before the
  -- telescope so that the telescope is drawn over it, would take the tube's clicks. This piece
  -- of the background, drawn under both, takes them first and opens the telescope.
  parts.background_piece({
    kind = "door",
    name = "deck_telescope_tube",
    scene = "ce_telescope",
    tooltip_str_id = "airship2_telescope_tip",
    file = "scenes/airship2/background.jpg",
    crop = { 410, 345, 550, 515 },
    poly = parts.shape(telescope_tube),
  }),
  -- The wheel once the course is set: it holds the bow into the wind and turns no more. Drawn
  -- under the wheel, it takes the wheel's clicks first.
  parts.background_piece({
    name = "wheel_held",
    active = false,
    tooltip_str_id = "airship2_wheel_tip",
    file = "scenes/airship2/background.jpg",
    crop = { 814, 543, 946, 675 },
    poly = parts.rect(-62, -62, 62, 62),
    says = "airship2_wheel_held",
  }),
  -- The rigging: two rope ladders from the envelope down to the rail, drawn as one by the group
  -- below (the ropes themselves stay inactive, so only the group draws them).
  parts.picture({ name = "rigging_fore", active = false, file = "scenes/airship2/rigging_fore.png", x = 300, y = 270 }),
  parts.picture({ name = "rigging_aft", active = false, file = "scenes/airship2/rigging_aft.png", x = 740, y = 270 }),
  {
    kind = "group",
    name = "rigging",
    active = true,
    subobjects_objlst = "rigging_fore rigging_aft",
  },
  {
    -- Set by the winch: the canvas fills and slackens in the wind, eight frames a gust.
    kind = "animation",
    name = "sail",
    active = false,
    no_shine = true,
    fade_time_rational = 0.8,
    file_name = "scenes/airship2/sail/sail",
    file_ext = "png",
    speed_rational = 5,
    x_rational = 420,
    y_rational = 265,
    tooltip_str_id = "airship2_sail_tip",
    pointer_id = 4,
    on_click_fnc = function() description("airship2_sail") end,
    on_activate_fnc = function()
      lv_g.sail_set = true
      msg_send("activate", "winch_cranked", { activate = true })
      msg_send("string_set", "wheel", { id = "airship2_wheel_sail" })
      task_step("set_sail")
    end,
  },
  -- The winch with the crank in its socket, shown (and answering clicks) once the sail is set, as
  -- the empty winch over it fades out.
  parts.sight({ name = "winch_cranked", active = false, file = "scenes/airship2/winch_cranked.png", x = 640, y = 585,
                poly = parts.shape(winch_shape), tooltip_str_id = "airship2_winch_tip",
                says = "airship2_winch_cranked" }),
  {
    kind = "usable",
    name = "winch",
    active = true,
    used_by_objlst = "crank",
    activates_obj = "sail",
    fade_time_rational = 0.5,
    string_str_id = "airship2_winch",
    tooltip_str_id = "airship2_winch_tip",
    pointer_id = 4,
    sprites = {
      {
        filename = "scenes/airship2/winch.png",
        x_rational = 640,
        y_rational = 585,
        poly = parts.shape(winch_shape),
      },
    },
  },
  {
    -- On its post on the deck, clear of the deck's far edge in every quarter.
    kind = "switch",
    name = "wheel",
    active = true,
    rot_divisions = 4,
    rot_time_rational = 0.4,
    string_str_id = "airship2_wheel",
    tooltip_str_id = "airship2_wheel_tip",
    pointer_id = 3,
    click_sound = "wood",
    sprites = {
      { filename = "scenes/airship2/wheel.png", x_rational = 880, y_rational = 609 },
    },
    -- The deck's puzzle: with chart and compass in the binnacle, the wheel's third quarter
    -- points the bow into the wind; without them it turns to no course.
    on_state_change_fnc = function()
      if not lv_g.binnacle_ready then
        description("airship2_wheel_no_chart")
      elseif msg_send("state?", "wheel") == "2" then
        airship2_course_set()
      end
    end,
  },
  parts.door({ name = "hatch_cabin", scene = "airship1", tooltip_str_id = "airship2_hatch_tip",
               file = "scenes/airship2/hatch.png", x = 390, y = 616 }),
  -- Down to the harbour: the airship's scenes are saved and unloaded on the way.
  parts.door({ name = "ladder_harbour", scene = "square", free_current = true, tooltip_str_id = "airship2_ladder_tip",
               file = "scenes/airship2/ladder.png", x = 70, y = 470 }),
  parts.picture({ name = "lantern_glow", file = "scenes/airship2/lantern_glow.png", x = 236, y = 300,
                  on_init_fnc = function() parts.flicker(0.4, 0.6, 36, 7) end }),
  -- The stove pipe by the rail; its smoke drifts off with the wind.
  parts.sight({ name = "chimney", file = "scenes/airship2/chimney.png", x = 985, y = 470,
                poly = parts.rect(-20, -85, 20, 68), tooltip_str_id = "airship2_chimney_tip",
                says = "airship2_chimney" }),
  {
    kind = "particles",
    name = "chimney_smoke",
    active = true,
    conf_file = "scenes/airship2/smoke.lua",
    x_rational = 985,
    y_rational = 390,
  },
  {
    -- The ship's bell on the mast: a ring over the harbour.
    kind = "button",
    name = "bell",
    active = true,
    string_str_id = "airship2_bell",
    tooltip_str_id = "airship2_bell_tip",
    pointer_id = 4,
    gfx_base = "scenes/airship2/bell",
    ext_base = "png",
    press_snd = "sounds/scenes/bell.ogg",
    hover_snd = "sounds/scenes/bell_hover.ogg",
    click_sound = "none",
    sprites = { { filename = "scenes/airship2/bell_mount.png", x_rational = 146, y_rational = 372 } },
    on_button_click_fnc = function()
      deck_bell_rings = (deck_bell_rings or 0) + 1
    end,
  },
  {
    -- The engine telegraph by the wheel: once the sail is set and the bow is in the wind, its
    -- lever to "up" takes the airship off and the game is over; before that it tells what is
    -- missing. Pictures made by tools/content/make_helm.py.
    kind = "button",
    name = "helm",
    active = true,
    string_str_id = "airship2_helm",
    tooltip_str_id = "airship2_helm_tip",
    pointer_id = 3,
    gfx_base = "scenes/airship2/helm",
    ext_base = "png",
    press_snd = "sounds/general/button_click.ogg",
    click_sound = "none",
    sprites = { { filename = "scenes/airship2/helm_mount.png", x_rational = 768, y_rational = 540 } },
    on_button_click_fnc = function()
      if lv_g.taking_off then return end
      -- It says what is still missing, not what is already done.
      if not lv_g.sail_set then
        description(lv_g.course_set and "airship2_helm_no_sail" or "airship2_helm_not_ready")
      elseif not lv_g.course_set then
        description("airship2_helm_no_course")
      elseif not lv_g.storm_clear then
        description("airship2_helm_storm")
      elseif not lv_g.met_master then
        -- The one objective the way to the deck may pass by: every play ends with all done.
        description("airship2_helm_master")
      else
        airship2_take_off()
      end
    end,
  },
  -- Rain over everything; its drumming loops while the deck is shown.
  parts.picture({ name = "rain", file = "scenes/airship2/rain.png", x = 512, y = 336, on_init_fnc = function()
    parts.rain_falls(0.4)
    deck_rain_sound = sfx_load("sounds/scenes/deck_rain.ogg", true)
  end }),
  {
    -- The binnacle beside the wheel: it takes the compass and the sea chart, in either order;
    -- with both the wheel can hold a course.
    kind = "usable",
    name = "binnacle",
    active = true,
    used_by_objlst = "compass sea_chart",
    string_str_id = "airship2_binnacle",
    tooltip_str_id = "airship2_binnacle_tip",
    pointer_id = 4,
    sprites = {
      {
        filename = "scenes/airship2/binnacle.png",
        x_rational = 978,
        y_rational = 612,
        poly = parts.rect(-40, -70, 40, 62),
      },
    },
    on_use_fnc = function()
      local item = msg_send("usable_used_by?", "binnacle")
      if item == "compass" then
        lv_g.compass_placed = true
        msg_send("activate", "binnacle_compass", { activate = true })
      elseif item == "sea_chart" then
        lv_g.chart_placed = true
        msg_send("activate", "binnacle_chart", { activate = true })
      end
      -- The binnacle stays on deck, filled, the compass and the chart drawn over it.
      msg_send("usable_no_deactivate", "binnacle")
      if lv_g.compass_placed and lv_g.chart_placed then
        msg_send("string_set", "binnacle", { id = "airship2_binnacle_ready" })
        airship2_binnacle_ready()
      else
        -- One of the two still missing: the binnacle waits for it.
        msg_send("string_set", "binnacle",
                 { id = lv_g.compass_placed and "airship2_binnacle_compass" or "airship2_binnacle_chart" })
        description(lv_g.compass_placed and "airship2_binnacle_compass" or "airship2_binnacle_chart")
      end
    end,
  },
  parts.picture({ name = "binnacle_compass", active = false, file = "scenes/airship2/binnacle_compass.png", x = 978,
                  y = 612 }),
  parts.picture({ name = "binnacle_chart", active = false, file = "scenes/airship2/binnacle_chart.png", x = 978,
                  y = 612 }),
  -- The brass telescope by the rail: a look at the night sky.
  parts.door({ name = "deck_telescope", scene = "ce_telescope", tooltip_str_id = "airship2_telescope_tip", pointer_id = 4,
               file = "scenes/airship2/telescope.png", x = 480, y = 430, poly = parts.shape(telescope_whole) }),
  -- The storm broken: the evening light low over the roofs.
  parts.picture({ name = "clear_sky", active = false, fade_time_rational = 2, file = "scenes/airship2/clear_sky.png",
                  x = 512, y = 210 }),
  -- The take-off, seen from outside: the harbour at the storm's end fades in over the deck...
  parts.picture({ name = "takeoff_sky", active = false, fade_time_rational = 1.2,
                  file = "scenes/airship2/takeoff_sky.jpg", x = 512, y = 384 }),
  -- ... and the airship rises from it, off into the clearing sky; then the game is over.
  parts.picture({
    name = "takeoff_ship",
    active = false,
    fade_time_rational = 1.2,
    file = "scenes/airship2/takeoff_ship.png",
    x = 520,
    y = 560,
    on_activate_fnc = function()
      attach_fx({ kind = "pos", name = "rise", org = { 520, 560 }, dest = { 700, 150 } }, "")
      fx_set_time("rise", 4.5, "")
      fx_set_play("rise", true, "")
      local over = false
      attach_fx({ kind = "timed", name = "leave", program = {
        { name = "over", start_time = 4.8, end_time = 60, run = function()
          if over then return end
          over = true
          game_over()
        end },
      } }, "")
      fx_set_play("leave", true, "")
    end,
  }),
}

-- Chart and compass are in the binnacle: the wheel can set the course (at once when it points
-- the right way already), and the skip button may do it for the player.
function airship2_binnacle_ready()
  lv_g.binnacle_ready = true
  description("airship2_binnacle_ready")
  if msg_send("state?", "wheel") == "2" then
    airship2_course_set()
  elseif not lv_g.course_set then
    skip_set_w_table({ f = "airship2_skip_wheel", t = 45 })
  end
end

-- The storm breaks once the captain's three pages are found: the rain stops, the light comes
-- back. Shown as it happens at the first visit after the last page.
local function storm_state()
  if not lv_g.storm_clear and (lv_g.pages or 0) >= 3 then
    lv_g.storm_clear = true
    description("airship2_storm_clears")
    msg_send("activate", "clear_sky", { activate = true })
  elseif lv_g.storm_clear then
    msg_send("activate", "clear_sky", { activate = true })
  end
  if lv_g.storm_clear then msg_send("activate", "rain", { activate = false }) end
end

-- The telegraph to "up": the take-off the player sees, then the end of the game.
function airship2_take_off()
  lv_g.taking_off = true
  task_step("take_off")
  -- The take-off's picture covers the deck until the game is over: nothing beneath it is
  -- pointed at or clicked (its tooltip goes), and no item is dropped on it.
  allow_click(false)
  description("airship2_takeoff")
  msg_send("activate", "takeoff_sky", { activate = true })
  msg_send("activate", "takeoff_ship", { activate = true })
end

-- With the course set the take-off is what is left on the deck: the objectives name it, and the
-- captain's pages too when no page has made them known yet (the storm breaks only once they are
-- found, and the telegraph asks for them).
local function take_off_known()
  parts.objective_known("take_off")
  parts.objective_known("diary_pages")
end

-- The course is set (by the wheel or by the skip button): once.
function airship2_course_set()
  if lv_g.course_set then return end
  lv_g.course_set = true
  description("airship2_wheel_wind")
  task_step("set_course")
  msg_send("activate", "wheel_held", { activate = true })
  take_off_known()
  skip_unset()
end

-- The skip button's way through the deck's puzzle: the wheel turned for the player.
function airship2_skip_wheel()
  msg_send("state_set", "wheel", { state = 2 })
  airship2_course_set()
end

-- The lantern used on the deck: its light shows where the wind comes from. A global function,
-- so that a resumed game binds it again by its name.
function airship2_lantern_used()
  description("airship2_lantern_used")
end

level.on_enter_fnc = function()
  -- The player is on the airship: the travel chart and the diary's map show it here.
  enable_chapter("crossing")
  storm_state()
  if deck_rain_sound and not lv_g.storm_clear then sfx_play(deck_rain_sound) end
  -- The deck calls for the lantern.
  stat_bind({ stat = "lantern", on_activate = airship2_lantern_used })
  if stat_get_mana_max("lantern") > 0 then stat_activate("lantern") end
  if not lv_g.deck_tasks then
    lv_g.deck_tasks = true
    parts.objective_known("set_sail")
    parts.objective_known("set_course")
  end
  if lv_g.course_set then
    take_off_known()
    msg_send("activate", "wheel_held", { activate = true })
  end
  -- A game saved while a filled binnacle still left the deck gets it back.
  if lv_g.binnacle_ready then msg_send("activate", "binnacle", { activate = true }) end
  if lv_g.binnacle_ready and not lv_g.course_set then skip_set_w_table({ f = "airship2_skip_wheel", t = 45 }) end
  -- The deck's page of the crossing, in the side text of its chapter (the diary's function:
  -- boards played without a diary have none).
  if enable_addon then enable_addon("crossing_deck") end
end

level.on_exit_fnc = function()
  if deck_rain_sound then sfx_stop(deck_rain_sound) end
end
