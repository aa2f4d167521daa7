-- A small demo dialog: a backdrop, a title, a picture, a short clip, a volume slider and two
-- buttons.
-- Opened with DoModal("windows/demo.lua"), which returns "ok" or "cancel".

local white = { "__DEFAULT", 18, Color(255, 255, 255) }
local labelFont = { "__DEFAULT", 16, Color(240, 240, 255) }
local centred = kHAlignCenter + kVAlignCenter

local function Label(text)
  return Text{ name = "label", label = text, x = 0, y = 0, w = 120, h = 40, flags = centred, font = labelFont }
end

MakeDialog{
  name = "demo",
  -- The dialog's panel, centred on the screen.
  Window{ name = "panel", x = kCenter, y = kCenter, w = 400, h = 220,
    Bitmap{ name = "backdrop", image = "windows/demo/panel.png", x = 0, y = 0 },
    Text{ name = "title", label = "#A small dialog", x = 20, y = 14, w = 360, h = 28, font = white },
    Bitmap{ name = "picture", image = "windows/demo/picture.png", x = 20, y = 56 },
    -- The clip (160 x 120) plays once, scaled to the picture's height.
    win_video{ name = "movie", moviename = "movies/demo.ogv", size = kMax, x = 136, y = 56, w = 106, h = 80 },
    Text{ name = "volumelabel", label = "#Volume", x = 258, y = 56, w = 122, h = 20, font = labelFont },
    Slider{ name = "volume", x = 258, y = 84, w = 122, h = 24, hslider = true, value = 0.5,
            railtop = "windows/demo/rail_top.png", railmid = "windows/demo/rail_mid.png",
            railbot = "windows/demo/rail_bot.png",
            sliderimage = "windows/demo/thumb.png", sliderrollimage = "windows/demo/thumb_roll.png" },
    SetStyle{ graphics = { "windows/demo/button_n.png", "windows/demo/button_p.png", "windows/demo/button_h.png" },
              sound = "sounds/ui/click.ogg" },
    Button{ name = "ok", x = 60, y = 160, w = 120, h = 40, close = true, default = true, Label("#OK") },
    Button{ name = "cancel", x = 220, y = 160, w = 120, h = 40, close = true, cancel = true, Label("#Cancel") },
  },
}
