-- The scene groups of the world: a group's scenes share its music and ambience and are saved
-- together. Scenes join their group as they are built.
levels = {
  airship = {"airship1", "airship2", "ce_telescope"},
  village = {"square", "shop", "village_map", "station"},
}
