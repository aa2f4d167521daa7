-- The airship's deck above the cabin: the storm sky and the harbour beyond the rail, the
-- envelope's belly and rigging overhead, the mast with its lantern. The sail winch waits for
-- its crank: used on it, the crank goes into the socket and the sail is set, and the steering
-- wheel, told so, feels the wind. The wheel turns a quarter at each click, groaning on its
-- post. Rain sweeps over the deck and drums on it while the deck is shown; the mast lantern
-- flickers. The hatch leads back down to the cabin, the rope ladder over the rail down to the
-- harbour (leaving the airship's scenes behind). With the sail set and the course set, the engine
-- telegraph takes off: the end of the game.
-- Pictures made by tools/content/make_airship2.py, tools/content/make_deck_objects.py and
-- tools/content/make_scene_life.py, sounds by tools/content/make-scene-sounds; pointer ids from
-- misc/pointers/cursor_conf.lua (3 the hand, 4 the looking eye, 5 the way-out arrow).

-- An empty click shape: the picture takes no clicks.
local function no_clicks()
  return {
    { x_rational = 0, y_rational = 0 },
    { x_rational = 0, y_rational = 0 },
    { x_rational = 0, y_rational = 0 },
  }
end

level = {
  {
    kind = "sprite",
    name = "deck_background",
    active = true,
    no_shine = true,
    sprites = {
      { filename = "scenes/airship2/background.jpg", x_rational = 512, y_rational = 384, poly = no_clicks() },
    },
  },
  {
    -- The rigging: two rope ladders from the envelope down to the rail, drawn as one by the group
    -- below (the ropes themselves stay inactive, so only the group draws them).
    kind = "sprite",
    name = "rigging_fore",
    active = false,
    no_shine = true,
    sprites = { { filename = "scenes/airship2/rigging_fore.png", x_rational = 300, y_rational = 270, poly = no_clicks() } },
  },
  {
    kind = "sprite",
    name = "rigging_aft",
    active = false,
    no_shine = true,
    sprites = { { filename = "scenes/airship2/rigging_aft.png", x_rational = 740, y_rational = 270, poly = no_clicks() } },
  },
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
    on_activate_fnc = function()
      lv_g.sail_set = true
      msg_send("string_set", "wheel", { id = "airship2_wheel_sail" })
      task_step("set_sail")
    end,
  },
  {
    -- The winch with the crank in its socket, shown as the empty winch over it fades out.
    kind = "sprite",
    name = "winch_cranked",
    active = true,
    no_shine = true,
    sprites = {
      { filename = "scenes/airship2/winch_cranked.png", x_rational = 640, y_rational = 585, poly = no_clicks() },
    },
  },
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
        -- The drum, its cheeks and the socket.
        poly = {
          { x_rational = -65, y_rational = -40 },
          { x_rational = 15, y_rational = -40 },
          { x_rational = 15, y_rational = -65 },
          { x_rational = 65, y_rational = -65 },
          { x_rational = 80, y_rational = 50 },
          { x_rational = -80, y_rational = 50 },
        },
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
    -- The deck's puzzle: the wheel's third quarter points the bow into the wind.
    on_state_change_fnc = function()
      if msg_send("state?", "wheel") == "2" then airship2_course_set() end
    end,
  },
  {
    kind = "door",
    name = "hatch_cabin",
    active = true,
    scene = "airship1",
    tooltip_str_id = "airship2_hatch_tip",
    pointer_id = 5,
    sprites = {
      { filename = "scenes/airship2/hatch.png", x_rational = 390, y_rational = 616 },
    },
  },
  {
    -- Down to the harbour: the airship's scenes are saved and unloaded on the way.
    kind = "door",
    name = "ladder_harbour",
    active = true,
    scene = "square",
    free_current = true,
    tooltip_str_id = "airship2_ladder_tip",
    pointer_id = 5,
    sprites = {
      { filename = "scenes/airship2/ladder.png", x_rational = 70, y_rational = 470 },
    },
  },
  {
    kind = "sprite",
    name = "lantern_glow",
    active = true,
    no_shine = true,
    sprites = { { filename = "scenes/airship2/lantern_glow.png", x_rational = 236, y_rational = 300, poly = no_clicks() } },
    on_init_fnc = function()
      attach_fx({ kind = "curve", name = "flicker", f = "random_interpolated", con = "alpha", min_value = 0.4,
                  amplitude = 0.6, intervals = 36 }, "")
      fx_set_time("flicker", 7, "")
      fx_set_looping("flicker", true, "")
      fx_set_play("flicker", true, "")
    end,
  },
  {
    -- The stove pipe by the rail; its smoke drifts off with the wind.
    kind = "sprite",
    name = "chimney",
    active = true,
    no_shine = true,
    sprites = { { filename = "scenes/airship2/chimney.png", x_rational = 985, y_rational = 470, poly = no_clicks() } },
  },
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
      if lv_g.sail_set and lv_g.course_set then
        game_over()
      else
        description("airship2_helm_not_ready")
      end
    end,
  },
  {
    -- Rain over everything: the picture repeats every 96 pixels down, so moving it 96 pixels
    -- and starting again shows endless rain. Its drumming loops while the deck is shown.
    kind = "sprite",
    name = "rain",
    active = true,
    no_shine = true,
    sprites = { { filename = "scenes/airship2/rain.png", x_rational = 512, y_rational = 336, poly = no_clicks() } },
    on_init_fnc = function()
      attach_fx({ kind = "pos", name = "fall", org = { 512, 336 }, dest = { 512, 432 } }, "")
      fx_set_time("fall", 0.4, "")
      fx_set_looping("fall", true, "")
      fx_set_play("fall", true, "")
      deck_rain_sound = sfx_load("sounds/scenes/deck_rain.ogg", true)
    end,
  },
  {
    -- The brass telescope by the rail: a look at the night sky.
    kind = "door",
    name = "deck_telescope",
    active = true,
    scene = "ce_telescope",
    tooltip_str_id = "airship2_telescope_tip",
    pointer_id = 4,
    sprites = { { filename = "scenes/airship2/telescope.png", x_rational = 480, y_rational = 430 } },
  },
}

-- The course is set (by the wheel or by the skip button): once.
function airship2_course_set()
  if lv_g.course_set then return end
  lv_g.course_set = true
  description("airship2_wheel_wind")
  task_step("set_course")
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
  if deck_rain_sound then sfx_play(deck_rain_sound) end
  -- The deck calls for the lantern.
  stat_bind({ stat = "lantern", on_activate = airship2_lantern_used })
  if stat_get_mana_max("lantern") > 0 then stat_activate("lantern") end
  if not lv_g.deck_tasks then
    lv_g.deck_tasks = true
    task_enable("set_sail")
    task_enable("set_course")
  end
  if not lv_g.course_set then skip_set_w_table({ f = "airship2_skip_wheel", t = 45 }) end
  -- The deck's page of the crossing, in the side text of its chapter (the diary's function:
  -- boards played without a diary have none).
  if enable_addon then enable_addon("crossing_deck") end
end

level.on_exit_fnc = function()
  if deck_rain_sound then sfx_stop(deck_rain_sound) end
end
