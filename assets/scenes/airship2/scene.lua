-- The airship's deck above the cabin: the storm sky and the harbour beyond the rail, the
-- envelope's belly and rigging overhead, the mast with its lantern.
-- Picture made by tools/content/make_airship2.py.

level = {
  {
    kind = "sprite",
    name = "deck_background",
    active = true,
    no_shine = true,
    sprites = {
      { filename = "scenes/airship2/background.jpg", x_rational = 512, y_rational = 384 },
    },
  },
}
