-- Which music plays where. music_map: per scene group, a programme per scene (songs in order,
-- go_to jumps back) and the scene whose programme serves the group's other scenes; "default"
-- serves groups without an entry of their own.
music_map = {
  airship = {
    def = "airship1",
    airship1 = {{load = "sounds/music/cabin.ogg"}, {go_to = -1}},
    airship2 = {{load = "sounds/music/deck.ogg"}, {load = "sounds/music/cabin.ogg"}, {go_to = -2}},
  },
  village = {
    def = "square",
    square = {{load = "sounds/music/village.ogg"}, {go_to = -1}},
  },
  default = "village",
}

-- Ambience per scene: the group's wind or waves loop, with one-shots of the location over it.
ambient_map = {
  airship1 = {group = "airship", loc = "cabin"},
  airship2 = {group = "airship", loc = "deck"},
  ce_telescope = {group = "airship", loc = "deck"},
  square = {group = "village", loc = "harbour"},
  shop = {group = "village", loc = "harbour"},
  station = {group = "village", loc = "harbour"},
  village_map = {group = "village", loc = "harbour"},
}

-- Music patches under the scenes: by default each group's own (sounds/music/musicish/<group>.ogg).
patch_map = {}
