-- The stat panel on the game screen (left edge, over the help lens): the first power icon sits
-- at pos_and_sep when the panel is out, each next one dx, dy further; pos_hidden is where the
-- icons wait off screen. The amount text of the power being filled sits at info_area's offset
-- from an icon's centre, and info_area's size is an icon's click area. The help lens
-- (help_fill, nine frames) and its button share one place under the brass rim (tapa, drawn
-- last): at the left edge just above the diary book, clear of it and of the power icons.
-- Pictures made by tools/content/make_stats_panel.py.
layout = {
  { kind = "group", name = "pos_and_sep", x_rational = 44, y_rational = 250, dx = 0, dy = 80 },
  { kind = "group", name = "pos_hidden", x_rational = -48, y_rational = 250 },
  { kind = "group", name = "info_area", x_rational = 20, y_rational = 24, dx = 70, dy = 70 },
  { kind = "text", name = "amount", x_rational = 0, y_rational = 0, dx = 60, dy = 22, font_type = "fonts/cantonia.mvec",
    font_size = 16, color = 0xFFD684 },
  { kind = "collection", name = "help_fill", x_rational = 56, y_rational = 606, file_base = "misc/stats/help_fill", file_ext = "png",
    tooltip = "stats_help_tooltip", pointer_id = 3 },
  -- The clock over the lens: while the lens fills again its pie sweeps round with the level.
  { kind = "clock", name = "help_clock", x_rational = 56, y_rational = 606, dx = 70, dy = 70 },
  { kind = "texture", name = "help_button", x_rational = 56, y_rational = 606, filename = "misc/stats/help_button.png",
    tooltip = "stats_help_tooltip", pointer_id = 3 },
  { kind = "particles", name = "help_complete_parts", x_rational = 56, y_rational = 606, system = "misc/particles/stats_help_complete.lua" },
  { kind = "texture", name = "flash", x_rational = 0, y_rational = 0, filename = "misc/stats/flash.png" },
  { kind = "texture", name = "tapa", x_rational = 56, y_rational = 606, filename = "misc/stats/tapa.png" },
  { kind = "particles", name = "activable", x_rational = 0, y_rational = 0, system = "misc/particles/stats_activable.lua" },
  { kind = "particles", name = "complete_parts", x_rational = 0, y_rational = 0, system = "misc/particles/stats_complete.lua" },
}
