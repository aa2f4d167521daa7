-- The airship's cabin, where the game starts: the painted cabin, the crank lying on the
-- captain's table (taking it gives the item "crank") and the door up to the deck.
-- Pictures made by tools/content/make_airship1.py; pointer ids from misc/pointers/cursor_conf.lua
-- (3 the taking hand, 5 the way-out arrow).

level = {
  {
    kind = "sprite",
    name = "cabin_background",
    active = true,
    no_shine = true,
    sprites = {
      {
        filename = "scenes/airship1/background.jpg",
        x_rational = 512,
        y_rational = 384,
        -- The picture takes no clicks: an empty click shape.
        poly = {
          { x_rational = 0, y_rational = 0 },
          { x_rational = 0, y_rational = 0 },
          { x_rational = 0, y_rational = 0 },
        },
      },
    },
  },
  {
    kind = "get",
    name = "crank_get",
    active = true,
    item_obj = "crank",
    -- Taken once; the crank leaves the table with it.
    regetable = false,
    string_str_id = "airship1_crank_get",
    tooltip_str_id = "airship1_crank_tip",
    pointer_id = 3,
    sprites = {
      {
        filename = "scenes/airship1/crank.png",
        x_rational = 392,
        y_rational = 498,
        -- The arm and grip, not the shadow on the table.
        poly = {
          { x_rational = -70, y_rational = -10 },
          { x_rational = 20, y_rational = -48 },
          { x_rational = 52, y_rational = -48 },
          { x_rational = 52, y_rational = -4 },
          { x_rational = -30, y_rational = 32 },
          { x_rational = -70, y_rational = 32 },
        },
      },
    },
  },
  {
    kind = "door",
    name = "door_deck",
    active = true,
    scene = "airship2",
    tooltip_str_id = "airship1_door_tip",
    pointer_id = 5,
    sprites = {
      { filename = "scenes/airship1/door.png", x_rational = 858, y_rational = 420 },
    },
  },
}
