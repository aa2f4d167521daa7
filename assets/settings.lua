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
