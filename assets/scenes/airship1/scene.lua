-- The airship's cabin, where the game starts: the painted cabin, the crank lying on the
-- captain's table (taking it gives the item "crank"), the captain's letter beside it (a story),
-- the ship's name plate and the door up to the deck. The storm
-- lives on: rain runs down the portholes' glass (two rain pictures fading into each other), the
-- lantern's flame flickers, and a click sets the lantern swinging on its hook with a creak.
-- Pictures made by tools/content/make_airship1.py and tools/content/make_scene_life.py, sounds
-- by tools/content/make-scene-sounds; pointer ids from misc/pointers/cursor_conf.lua (3 the
-- taking hand, 4 the looking eye, 5 the way-out arrow).

script_execute("scenes/scene_parts.lua")
local parts = scene_parts

-- Rain on the glass: the two pictures follow one sine, half a period apart, so one fades in as
-- the other fades out.
local function rain_on_glass(phase)
  return function()
    parts.looping_fx({ kind = "curve", name = "rain", f = "sin", con = "alpha", min_value = 0, amplitude = 1 }, 1.1)
    fx_set_t("rain", phase, "")
  end
end

level = {
  parts.background("cabin_background", "scenes/airship1/background.jpg"),
  -- The captain's route pinned on the wall: the background's own picture of it, taking clicks.
  parts.background_piece({
    name = "wall_chart",
    tooltip_str_id = "airship1_wall_chart_tip",
    file = "scenes/airship1/background.jpg",
    crop = { 108, 170, 266, 370 },
    poly = parts.rect(-77, -98, 75, 96),
    says = "airship1_wall_chart",
  }),
  parts.picture({ name = "porthole_rain_a", file = "scenes/airship1/rain_a.png", x = 460, y = 250,
                  on_init_fnc = rain_on_glass(0) }),
  parts.picture({ name = "porthole_rain_b", file = "scenes/airship1/rain_b.png", x = 460, y = 250,
                  on_init_fnc = rain_on_glass(0.5) }),
  {
    -- The lantern hangs from its hook, the picture's centre: a rotation swings it.
    kind = "sprite",
    name = "lantern",
    active = true,
    no_shine = true,
    tooltip_str_id = "airship1_lantern_tip",
    pointer_id = 4,
    sprites = {
      {
        filename = "scenes/airship1/lantern.png",
        x_rational = 460,
        y_rational = 46,
        poly = parts.rect(-34, 80, 34, 182),
      },
    },
    on_init_fnc = function()
      attach_fx({ kind = "curve", name = "swing", f = "sin", con = "rotation", min_value = -0.14, amplitude = 0.28,
                  no_autoplay = true }, "")
      fx_set_time("swing", 1.4, "")
      cabin_lantern_creak = sfx_load("sounds/scenes/lantern.ogg", false)
    end,
    on_click_fnc = function()
      fx_reset("swing", "")
      fx_set_play("swing", true, "")
      sfx_play(cabin_lantern_creak)
      -- The swinging light shows what still lies on the table: the crank answers whether it is
      -- there.
      if msg_send("active?", "crank_get") == "true" then
        description("airship1_lantern_crank")
      else
        description("airship1_lantern")
      end
      -- The first touch shakes out the lantern's power and the jewel piece that fills it.
      if not lv_g.lantern_spark then
        lv_g.lantern_spark = true
        msg_send("activate", "lantern_power", { activate = true })
        msg_send("activate", "lantern_jewel", { activate = true })
      end
    end,
  },
  -- The flame's light over the lantern.
  parts.picture({ name = "lantern_glow", file = "scenes/airship1/lantern_glow.png", x = 460, y = 181,
                  on_init_fnc = function() parts.flicker(0.45, 0.55, 40, 8) end }),
  {
    kind = "get",
    name = "crank_get",
    active = true,
    item_obj = "crank",
    -- Taken once; the crank leaves the table with it.
    regetable = false,
    string_str_id = "airship1_crank_get",
    on_get_fnc = function()
      task_step("find_crank")
      -- What the crank is for is the next thing to do (the letter and the deck tell of it too).
      parts.objective_known("set_sail")
    end,
    tooltip_str_id = "airship1_crank_tip",
    pointer_id = 3,
    sprites = {
      {
        filename = "scenes/airship1/crank.png",
        x_rational = 392,
        y_rational = 498,
        -- The arm and grip, not the shadow on the table.
        poly = parts.shape({ { -70, -10 }, { 20, -48 }, { 52, -48 }, { 52, -4 }, { -30, 32 }, { -70, 32 } }),
      },
    },
  },
  parts.door({ name = "door_deck", scene = "airship2", tooltip_str_id = "airship1_door_tip",
               file = "scenes/airship1/door.png", x = 858, y = 420 }),
  {
    -- The captain's letter on the table, read over the darkened cabin with his photograph.
    kind = "story",
    name = "captains_letter",
    active = true,
    story_str_id = "airship1_letter_story",
    photo = "scenes/airship1/letter_photo.png",
    tooltip_str_id = "airship1_letter_tip",
    pointer_id = 4,
    sprites = { { filename = "scenes/airship1/letter.png", x_rational = 250, y_rational = 503 } },
    on_story_read_fnc = function()
      description("airship1_letter_read")
      -- The letter tells what the crank is for and whom to ask in the square.
      parts.objective_known("set_sail")
      parts.objective_known("meet_harbour_master")
    end,
  },
  {
    -- The ship's name on its brass plate by the door.
    kind = "graphic_text",
    name = "name_plate",
    active = true,
    no_shine = true,
    string_str_id = "airship1_name_plate",
    font_size = 26,
    color = 16766596,
    halign = "center",
    valign = "center",
    sprites = {
      { filename = "scenes/airship1/name_plate.png", x_rational = 660, y_rational = 418, poly = parts.no_clicks() },
    },
  },
  {
    -- The lantern's power: shows at the lantern's first touch, flies to the stats panel.
    kind = "power",
    name = "lantern_power",
    active = false,
    stat_name = "lantern",
    tooltip_str_id = "power_tip",
    sprites = { { filename = "scenes/airship1/lantern_spark.png", x_rational = 400, y_rational = 270 } },
  },
  {
    kind = "mana",
    name = "lantern_jewel",
    active = false,
    tooltip_str_id = "mana_tip",
    sprites = { { filename = "scenes/airship1/lantern_shard.png", x_rational = 520, y_rational = 280 } },
  },
  -- The captain's note on the table, the first of his three pages: read, it goes into the diary,
  -- and the search for the pages becomes an objective, and so does asking the harbour master.
  parts.diary_page({
    name = "captain_note",
    tooltip_str_id = "airship1_note_tip",
    file = "scenes/airship1/note_scrap.png",
    x = 522,
    y = 512,
    note_text_str_id = "airship1_note_text",
    says = "airship1_note_read",
    page = "page_captain_note",
    tells = { "meet_harbour_master" },
  }),
}

-- The first time a player enters the cabin, while the crank still lies on the table, a
-- tutorial hint points at it (only for players who keep the tutorials on). It waits until the
-- cabin is in play, faded in, so the hint's hole shows the crank.
local hint_due = false

level.on_enter_fnc = function()
  -- The journey's first chapter: the diary button brings the news at the first visit.
  enable_chapter("crossing")
  if not lv_g.storm_shown then
    lv_g.storm_shown = true
    -- How the storm brought the airship down, once, at the very start.
    play_flash("cut/storm_intro.swf")
  end
  hint_due = get_user_int("hint_cabin_crank") == 0 and msg_send("active?", "crank_get") == "true"
  if not hint_due then return end
  attach_fx({ kind = "timed", name = "first_hint", program = {
    { name = "wait_for_play", start_time = 0, end_time = 60, run = function()
      if hint_due and get_game_state() == 1 then
        hint_due = false
        set_user_int("hint_cabin_crank", 1)
        requester("tutorial_crank_body", "tutorial_crank_title", 392, 498)
      end
    end },
  } }, "crank_get")
  fx_set_play("first_hint", true, "crank_get")
end
