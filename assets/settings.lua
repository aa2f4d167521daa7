-- The game's tuning, read by the board when it starts. Run once at start-up.

-- The use counter on an item's picture in the inventory: a box of uses_text_dx x uses_text_dy
-- centred on the item, the count in its lower right corner.
uses_text_dx = 72
uses_text_dy = 60
uses_text_font = "fonts/cantonia.mvec"
uses_text_size = 20

-- Music: every song fades in and out over def_fade seconds; a song without a play time of its
-- own is followed by def_pause seconds of silence before the next one.
music_settings = {def_fade = 1.5, def_pause = 3}

-- Cue songs, played over the scene's programme (the board's "cue_cue" plays the one named cue).
g_music = {
  cue = {"sounds/music/cue.ogg", 0},
}

-- The inventory bar (the game window's layout window "inventory" places it): inv_max_slots
-- slots, each inv_slot_x pixels from the left edge of the one before, clickable over its first
-- inv_slot_w pixels and inv_slot_h pixels down from the bar's top. Items rest at scale
-- inv_scale_still; one right under the pointer grows by inv_scale_fx, those within
-- inv_scale_fx_dx pixels by less. A picked item is drawn at the pointer plus (item_mouse_dx,
-- item_mouse_dy), scaled by item_scale_x and item_scale_y, at alpha item_alpha.
inv_max_slots = 8
inv_slot_x = 95
inv_slot_w = 89
inv_slot_h = 92
inv_scale_still = 0.85
inv_scale_fx = 0.25
inv_scale_fx_dx = 100
item_mouse_dx = 10
item_mouse_dy = 10
item_alpha = 0.8
item_scale_x = 1.15
item_scale_y = 1.15
-- Collected items fly to their slot in getting_time seconds with the particle trail getting_system.
getting_time = 0.7
getting_system = "misc/getting/getting.lua"

-- The description box over the scene (the layout window "description_text"): a text stays
-- desc_active_time seconds per character, its backdrop fading from desc_alpha to desc_hide_alpha
-- over desc_first_fade_time seconds, then both fade out over desc_fade_time seconds.
desc_active_time = 0.07
desc_fade_time = 0.6
desc_first_fade_time = 0.5
desc_alpha = 0.95
desc_hide_alpha = 0.75
desc_text_font = "fonts/cantonia.mvec"
desc_text_size = 22
desc_background = "misc/desc/background.png"

-- The diary's places: name = {x, y on the diary's map page, picture (in windows/diary/),
-- weather ("sunny", "storm", "thunder", anything else clear), chapters = {...}}. The travel
-- chart's places carry the same names. Pictures made by tools/content/make_diary.py.
areas = {
  airship = {185, 250, "airship_pic.png", "storm", chapters = {"crossing"}},
  village = {365, 360, "village_pic.png", "sunny", chapters = {"harbour"}},
}

-- The diary's chapters: name = { {note, image, x, y on the journal's page, text id, rotation
-- in radians}, ... }. A note object of a scene is named as one of these notes; it is kept in
-- the journal once its chapter is enabled (enable_chapter).
chapters = {
  crossing = {
    {"captain_note", "windows/diary/note_1.png", 640, 300, "note_captain_note", -0.08},
    {"crossing_chart", "windows/diary/note_2.png", 830, 380, "note_crossing_chart", 0.1},
  },
  harbour = {
    {"harbour_letter", "windows/diary/note_3.png", 720, 360, "note_harbour_letter", 0.05},
  },
}

-- The journal's pages (the open book of windows/diary/book.jpg: left page 62..508, right page
-- 516..962): places are centres, dx and dy text boxes. The map page shares the table: the map
-- and its notes and stamps, the clouds living in cloud_area {x1, y1, x2, y2} (cloud_num of each
-- kind, images cloud_normal/cloud_storm followed by 01, 02 ..., drifting with the wind plus a spread
-- per cloud, fading within cloud_dim_distance of the edges), the thunder (a flash of
-- thunder_time seconds every thunder_countdown plus or minus thunder_dc seconds of storm) and
-- the sun swaying about (sun_x, sun_y) over a heat shimmer no fainter than heat_alpha.
journal = {
  max_notes_per_chapter = 4,
  title_x = 285, title_y = 100, title_dx = 400, title_dy = 50, title_line_height = 34,
  title_font = "fonts/cantonia.mvec",
  image_x = 285, image_y = 250,
  text_x = 285, text_y = 455, text_dx = 380, text_dy = 150, text_line_height = 20,
  text_font = "fonts/cantonia.mvec",
  sub_text_x = 285, sub_text_y = 580, sub_text_dx = 380, sub_text_dy = 60,
  right_text_x = 740, right_text_y = 130, right_text_dx = 380, right_text_dy = 90,
  note_line_height = 15, note_font = "fonts/cantonia.mvec",
  map_x = 285, map_y = 300,
  map_stamp = "windows/diary/map_stamp.png", map_stamp_x = 460, map_stamp_y = 445,
  map_image_x = 740, map_image_y = 190, map_image_rot = 0.05,
  info_note_x = 690, info_note_y = 400, info_note_rot = -0.04,
  info_line_height = 17, info_text_font = "fonts/cantonia.mvec",
  info_stamp = "windows/diary/info_stamp.png", info_stamp_x = 800, info_stamp_y = 455,
  jewels_note_x = 760, jewels_note_y = 580, jewels_note_rot = 0.03,
  jewels_line_height = 17, jewels_text_font = "fonts/cantonia.mvec",
  jewels_stamp = "windows/diary/jewels_stamp.png", jewels_stamp_x = 900, jewels_stamp_y = 655,
  cloud_area = {150, 175, 420, 425}, cloud_num = 3,
  cloud_normal = "cloud", cloud_storm = "storm_cloud",
  wind_vx = 14, wind_vy = 0, wind_dvx = 6, wind_dvy = 2, cloud_dim_distance = 40,
  thunder_time = 0.25, thunder_countdown = 4, thunder_dc = 1.5, thunder_snd = "sounds/diary/thunder.ogg",
  heat_alpha = 0.35, heat_countdown = 0, sun_x = 430, sun_y = 175,
}

-- The diary button left of the inventory bar: the book of windows/diary/button/ opening while
-- the pointer is over it, clicked within the polygon area; news reaching the diary sparks
-- (fx_particles) for fx_rise_time seconds, then fades for fx_fall_time.
diary_button = {
  x = 56, y = 716,
  anim_dir = "windows/diary/button", anim_name = "book", anim_ext = "png", anim_speed = 20,
  click_sound = "diary/click.ogg", hover_sound = "diary/hover.ogg", fx_sound = "diary/news.ogg",
  area = { {24, 688}, {90, 688}, {90, 750}, {24, 750} },
  fx_particles = "misc/particles/diary_news.lua",
  fx_rise_time = 1.5, fx_fall_time = 1.0,
}

-- The diary's jewels page (windows/diary/tirels.lua).
tirels_page_settings = {
  jewels = { "jewel_amber", "jewel_teal", "jewel_ruby" },
}

-- Stories (a letter, a log book): the text types itself out char_delay seconds a character in a
-- box of text_width x text_height pixels whose upper left corner lies text_dx pixels from the
-- left edge of the screen half away from the object, text_dy from the top; the photo is
-- centred photo_dx from the same half's edge, half of text_dy down. A click closes the story
-- after time_to_click seconds. The highlight around the object is the show history_obj of
-- animation_file; the alternative presentation puts the photo at alt_photo_dx, alt_photo_dy.
obj_story_settings = {
  text_width = 400,
  text_height = 300,
  text_font = "fonts/cantonia.mvec",
  text_line_height = 22,
  char_delay = 0.03,
  text_dx = 56,
  text_dy = 330,
  time_to_click = 1.5,
  photo_dx = 256,
  photo_dy = 200,
  alt_photo_file = "misc/story/alt_photo.png",
  alt_photo_dx = 256,
  alt_photo_dy = 220,
  alt_text_width = 420,
  alt_text_height = 240,
  alt_text_dx = 60,
  alt_text_dy = 420,
  animation_file = "misc/story/highlight.lua",
}

-- Speakers: the question types itself over question_background, text_height pixels a line,
-- in a box text_width wide, text_dx from the left and text_dy above the bottom of the screen;
-- the answers fade in below it answers_lag seconds apart over answer_background, each over
-- fade_in_time seconds to question_alpha and answer_alpha. The backgrounds start background_dx
-- pixels from the left edge: 40 left of the text, and 700 wide (misc/speaker/, made by
-- tools/content/make_story_objects.py), they reach 40 past it, one backing behind every line.
obj_speaker_settings = {
  text_dx = 262,
  text_dy = 110,
  text_width = 620,
  text_height = 48,
  char_delay = 0.03,
  fade_in_time = 0.4,
  question_alpha = 0.95,
  background_dx = 222,
  answers_lag = 0.25,
  answer_alpha = 0.95,
  text_font = "fonts/cantonia.mvec",
  text_line_height = 18,
  question_background = "misc/speaker/question_back.png",
  answer_background = "misc/speaker/answer_back.png",
}

-- The powers (stats). all_stats lists them (their order is their place in the saved game);
-- stat_info gives each one's mana capacity. A jewel piece adds mana_add to the mana pool; a
-- power can be used while the pool holds mana_use and a use costs mana_sub. The panel of power
-- icons slides out in acc_time seconds and stays out shown_time seconds; an armed power's glow
-- rises and falls in time_glow seconds and its sparkle runs activable_running seconds, then
-- rests activable_waiting seconds; a power not full shows at unusable_alpha. A use plays its
-- effect for time_delay_use seconds before the scene's callback runs; a jewel flashes its icon
-- for time_flash seconds; a filled power bursts for complete_time seconds. The help lens fills
-- in help.time seconds (help.time_hard in the hard game), a hint costs help.use_val of it and
-- points for help.pointing_time seconds. Pictures and effects in misc/stats/ (made by
-- tools/content/make_stats_panel.py), sounds in sounds/stats/ (tools/content/make-stats-sounds).
-- Notes: how long a note takes to open or close, how dark the scene grows behind it, and the
-- picture a collected note shows on its way to the diary.
obj_note_settings = {
  zoom_time = 0.6,
  shadow_alpha = 0.6,
  getting_image = "scenes/airship1/note_getting.png",
}

stats_conf = {
  all_stats = { "lantern", "gust" },
  -- The jewel pieces of the whole game (the scenes' "mana" objects), for the diary's statistics.
  mana_total = 3,
  stat_info = {
    lantern = { mana = 1 },
    gust = { mana = 1 },
  },
  mana_add = 1,
  mana_use = 1,
  mana_sub = 1,
  time_glow = 0.8,
  unusable_alpha = 0.55,
  acc_time = 0.5,
  shown_time = 4,
  time_delay_use = 1.2,
  time_flash = 0.6,
  activable_running = 1.5,
  activable_waiting = 2.5,
  use_snd = "sounds/stats/use.ogg",
  use_end_snd = "sounds/stats/use_end.ogg",
  popup_snd = "sounds/stats/popup.ogg",
  popoff_snd = "sounds/stats/popoff.ogg",
  complete_time = 1.5,
  complete_snd = "sounds/stats/complete.ogg",
  help = {
    time = 60,
    time_hard = 120,
    use_val = 1,
    complete_time = 1.5,
    complete_snd = "sounds/stats/help_complete.ogg",
    pointing_time = 2,
  },
}

-- The skip button of puzzle scenes: a brass plate resting off the right edge at (background_x,
-- background_y) slides travel_dist pixels left in travel_time seconds when a scene arms a skip;
-- the button (button_base .. "_normal." .. button_ext) and the charge bar (highlight) sit on it
-- at their offsets; the bracket (cover_image) covers its edge. A skip charges in time_to_pop
-- seconds unless the scene gives its own time. Pictures in misc/skip/.
skip_conf = {
  button_background = "misc/skip/panel.png",
  background_x = 1099,
  background_y = 160,
  button_base = "misc/skip/skip_button",
  button_ext = "png",
  button_x = -8,
  button_y = -13,
  highlight = "misc/skip/charge.png",
  highlight_x = 0,
  highlight_y = 20,
  cover_image = "misc/skip/cover.png",
  cover_x = 1007,
  cover_y = 160,
  travel_time = 0.6,
  travel_dist = 170,
  time_to_pop = 90,
}

-- The objectives, per scene group: t the task's id (its text is "task_" .. t), w its weight in
-- the completion percentage, auto false for a task that scenes enable when it becomes known,
-- steps for a task done in several steps.
progress = {
  tasks = {
    airship = {
      { t = "find_crank", w = 1 },
      { t = "set_sail", w = 2, auto = false },
      { t = "set_course", w = 2, auto = false },
      { t = "take_off", w = 1, auto = false },
    },
    village = {
      { t = "meet_harbour_master", w = 2, auto = false },
      { t = "diary_pages", w = 3, auto = false, steps = 3 },
    },
  },
}

-- The tooltip of the scene object under the pointer: it fades in beside the pointer after the
-- pointer rests for waiting_time seconds (fades of in_out_time seconds), on a box dy pixels high
-- with a shadow sombra_diff pixels below and right of the text; sound is under "sounds/".
tooltip_settings = {
  dx_from_mouse_r = 26,
  dx_from_mouse_l = 14,
  dy_from_mouse = 22,
  dy = 40,
  in_out_time = 0.25,
  waiting_time = 0.6,
  sombra_diff = 2,
  font = "fonts/cantonia.mvec",
  font_size = 22,
  sound = "ui/tooltip.ogg",
}
