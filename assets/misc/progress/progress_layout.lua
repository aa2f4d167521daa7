-- The objectives panel: a sheet of paper with the title and the list of objectives, sliding
-- down from above the screen (hidden_pos) to its place when the chart button (open_close, top
-- left) is clicked; a click on the sheet puts it away. Pictures made by
-- tools/content/make_stats_panel.py.
layout = {
  { kind = "group", name = "progress_grp", x_rational = 512, y_rational = 300, dx = 440, dy = 300, clickable = true,
    entities = {
      { kind = "texture", name = "back", x_rational = 0, y_rational = 0, filename = "misc/progress/back.png" },
      { kind = "text", name = "title", x_rational = 0, y_rational = -118, dx = 400, dy = 40, font_type = "fonts/cantonia.mvec",
        font_size = 26, color = 0x281E1A },
      { kind = "text", name = "contento", x_rational = 0, y_rational = 24, dx = 380, dy = 220, font_type = "fonts/cantonia.mvec",
        font_size = 18, color = 0x281E1A, halign = "left", valign = "top" },
    },
  },
  { kind = "texture", name = "open_close", x_rational = 46, y_rational = 46, filename = "misc/progress/button.png", clickable = true,
    tooltip = "progress_tooltip", pointer_id = 3 },
  { kind = "group", name = "hidden_pos", x_rational = 512, y_rational = -170 },
}
