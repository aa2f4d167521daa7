-- The title screen: the harbour at dusk and the game's name.
local titleFont = { "fonts/cantonia.mvec", 44, Color(255, 214, 132) }

MakeDialog{
  name = "title_window",
  Window{ name = "title", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "picture", image = "windows/title/title.jpg", x = 0, y = 0 },
    Text{ name = "name", label = "game_name", x = 112, y = 420, w = 800, h = 64,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
  },
}
