-- How to play: the first page shows the airship's crossing as a short film with the voyage's
-- aim under it; "Back" returns to the menu.
local titleFont = { "fonts/cantonia.mvec", 34, Color(255, 214, 132) }
local bodyFont = { "fonts/cantonia.mvec", 24, Color(232, 216, 180) }
local plateFont = { "fonts/cantonia.mvec", 22, Color(52, 36, 22) }
local plates = { "windows/widgets/plate.png", "windows/widgets/plate_over.png", "windows/widgets/plate_down.png" }

MakeDialog{
  name = "instructions",
  win_fx{ name = "instructions_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "instructions_veil", image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Bitmap{ name = "instructions_panel", image = "windows/widgets/panel.png", x = 232, y = 104 },
    Text{ name = "instructions_title", label = "help_clip_title", x = 262, y = 128, w = 500, h = 46,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Window{ name = "page_0", x = 0, y = 0, w = 1024, h = 768,
      win_video{ name = "help_clip", x = 352, y = 196, w = 320, h = 240, moviename = "movies/storm_crossing.ogv" },
      Text{ name = "help_clip_text", label = "help_clip_body", x = 282, y = 450, w = 460, h = 120,
            flags = kHAlignCenter + kVAlignTop, font = bodyFont },
    },
    GameButton{ name = "instructions_back", x = 437, y = 592, graphics = plates, cancel = true, default = true,
      command = function() PopModal("instructions") end,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      Text{ name = "instructions_back_text", label = "help_clip_back", x = 0, y = 0, w = 150, h = 40,
            flags = kHAlignCenter + kVAlignCenter, font = plateFont } },
  },
}
