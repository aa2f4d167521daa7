-- The airship's deck above the cabin: the storm sky and the harbour beyond the rail, the
-- envelope's belly and rigging overhead, the mast with its lantern. The sail winch waits for
-- its crank: used on it, the crank goes into the socket and the sail is set. The steering
-- wheel turns a quarter at each click.
-- Pictures made by tools/content/make_airship2.py and tools/content/make_deck_objects.py;
-- pointer ids from misc/pointers/cursor_conf.lua (3 the hand, 4 the looking eye).

level = {
  {
    kind = "sprite",
    name = "deck_background",
    active = true,
    no_shine = true,
    sprites = {
      {
        filename = "scenes/airship2/background.jpg",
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
    -- Set by the winch.
    kind = "sprite",
    name = "sail",
    active = false,
    no_shine = true,
    fade_time_rational = 0.8,
    sprites = {
      { filename = "scenes/airship2/sail.png", x_rational = 420, y_rational = 265 },
    },
  },
  {
    -- The winch with the crank in its socket, shown as the empty winch over it fades out.
    kind = "sprite",
    name = "winch_cranked",
    active = true,
    no_shine = true,
    sprites = {
      {
        filename = "scenes/airship2/winch_cranked.png",
        x_rational = 640,
        y_rational = 585,
        poly = {
          { x_rational = 0, y_rational = 0 },
          { x_rational = 0, y_rational = 0 },
          { x_rational = 0, y_rational = 0 },
        },
      },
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
    kind = "switch",
    name = "wheel",
    active = true,
    rot_divisions = 4,
    rot_time_rational = 0.4,
    string_str_id = "airship2_wheel",
    tooltip_str_id = "airship2_wheel_tip",
    pointer_id = 3,
    sprites = {
      { filename = "scenes/airship2/wheel.png", x_rational = 880, y_rational = 470 },
    },
  },
}
