-- The credits after the game is finished: the storm sky of the main menu under a night veil,
-- the game's logo and the crew's lines, and a brass plate that goes on to the summary.
local lineFont = { "fonts/cantonia.mvec", 28, Color(255, 214, 132) }
local smallFont = { "fonts/cantonia.mvec", 24, Color(200, 214, 230) }
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }

local function Line(n, y, font)
  return Text{ name = "credits_line" .. n, label = "credits_line" .. n, x = 112, y = y, w = 800, h = 44,
               flags = kHAlignCenter + kVAlignCenter, font = font }
end

MakeDialog{
  name = "credits",
  Window{ name = "credits_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "credits_sky", image = "windows/menu/menu_sky.jpg", x = 0, y = 0 },
    Bitmap{ name = "credits_veil", image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Bitmap{ name = "credits_logo", image = "windows/menu/logo.png", x = 192, y = 70 },
    Text{ name = "credits_title", label = "credits_title", x = 112, y = 250, w = 800, h = 56,
          flags = kHAlignCenter + kVAlignCenter, font = { "fonts/cantonia.mvec", 38, Color(255, 214, 132) } },
    Line(1, 330, lineFont),
    Line(2, 380, smallFont),
    Line(3, 430, smallFont),
    Line(4, 500, lineFont),
    GameButton{ name = "credits_close", x = 382, y = 620, graphics = plates,
      command = function() PopModal("credits") end,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      Text{ name = "credits_close_text", label = "credits_close", x = 0, y = 0, w = 260, h = 46,
            flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
    },
  },
}
