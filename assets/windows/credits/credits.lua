-- The credits after the game is finished: the storm sky of the main menu under a night veil,
-- the game's logo, the crew's lines rolling up through the middle (windows/credits/credits.txt,
-- headers in amber), the version below and a brass plate that goes back to the main menu. The
-- summary opens over the credits and hides them while it is up.
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local smallFont = { "fonts/cantonia.mvec", 18, Color(200, 214, 230) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }

MakeDialog{
  name = "credits",
  Window{ name = "credits_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "credits_sky", image = "windows/menu/menu_sky.jpg", x = 0, y = 0 },
    Bitmap{ name = "credits_veil", image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Bitmap{ name = "credits_logo", image = "windows/menu/logo.png", x = 192, y = 40 },
    -- The version line first: the roll fills it in once its own children exist.
    Text{ name = "credits_version", x = 712, y = 730, w = 300, h = 30,
          flags = kHAlignRight + kVAlignCenter, font = smallFont },
    win_credits{ name = "credits_roll", x = 162, y = 230, w = 700, h = 320,
      file = "windows/credits/credits.txt", time = 18000,
      font = "fonts/cantonia.mvec", fontsize = 28,
      fontcolor = { 0.78, 0.84, 0.9, 1 }, headercolor = { 1, 0.84, 0.52, 1 } },
    -- The sky over the roll's upper and lower 48 pixels, fading into it: the lines roll in and
    -- out of the sky instead of being cut at the roll's edges (tools/content/make_credits_fades.py).
    Bitmap{ name = "credits_fade_top", image = "windows/credits/fade_top.png", x = 162, y = 230 },
    Bitmap{ name = "credits_fade_bottom", image = "windows/credits/fade_bottom.png", x = 162, y = 502 },
    GameButton{ name = "credits_close", x = 382, y = 640, graphics = plates,
      command = function() PopModal("credits") end,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      Text{ name = "credits_close_text", label = "credits_close", x = 0, y = 0, w = 260, h = 46,
            flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
    },
  },
}
