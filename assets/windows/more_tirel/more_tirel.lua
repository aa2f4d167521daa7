-- More games of the series: one board per game, stacked, the one chosen in front: its cover, its
-- name and a few lines, and a brass plate that opens its page in the web browser (games without
-- a page have none). Four numbered plates choose the game; the window opens on the fourth, this
-- game. When no browser can be started, a few words under the cover say so.
local titleFont = { "fonts/cantonia.mvec", 36, Color(255, 214, 132) }
local headFont = { "fonts/cantonia.mvec", 28, Color(255, 214, 132) }
local bodyFont = { "fonts/cantonia.mvec", 22, Color(200, 214, 230) }
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }
local pageCount = 4

local function Plate(name, label, x, y, command)
  return GameButton{ name = name, x = x, y = y, graphics = plates, command = command,
    sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
    Text{ name = name .. "_text", label = label, x = 0, y = 0, w = 260, h = 46,
          flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
  }
end

local function Page(n)
  return Window{ name = "more_tirel_page" .. n, x = 132, y = 150, w = 760, h = 440,
    Bitmap{ image = "windows/more_tirel/page.png", x = 0, y = 0 },
    Bitmap{ image = "windows/more_tirel/cover" .. n .. ".png", x = 36, y = 40 },
    Text{ label = "more_tirel_title" .. n, x = 446, y = 44, w = 280, h = 44, flags = kVAlignCenter, font = headFont },
    Text{ label = "more_tirel_text" .. n, x = 446, y = 96, w = 280, h = 190, font = bodyFont },
    Plate("more_tirel_tirel" .. n .. "_download", "more_tirel_download", 456, 340, function() open_tirel_link(n) end),
  }
end

local function Chooser(n)
  return GameButton{ name = "more_tirel_show" .. n, x = 140 + (n - 1) * 190, y = 610,
    graphics = plates, scale = 0.7, command = function() show_tirel(n) end,
    sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
    Text{ label = "more_tirel_show" .. n, x = 0, y = 0, w = 182, h = 32,
          flags = kHAlignCenter + kVAlignCenter, font = { "fonts/cantonia.mvec", 20, Color(52, 36, 22) } },
  }
end

MakeDialog{
  name = "more_tirel",
  win_more_tirel{ name = "more_tirel_window", x = 0, y = 0, w = 1024, h = 768, num_pages = pageCount,
    Bitmap{ image = "windows/menu/menu_sky.jpg", x = 0, y = 0 },
    Bitmap{ image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Text{ label = "more_tirel_heading", x = 212, y = 70, w = 600, h = 56,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Window{ name = "more_tirel_pages", x = 0, y = 0, w = 1024, h = 768,
      Page(1), Page(2), Page(3), Page(4),
    },
    -- Shown by the window when no web browser could be started for a page: on the page, under
    -- the cover, left of the plate; the address on a line of its own, whole.
    Text{ name = "more_tirel_no_browser", x = 150, y = 460, w = 430, h = 90,
          flags = kHAlignCenter + kVAlignCenter, font = { "fonts/cantonia.mvec", 18, Color(255, 214, 132) } },
    Chooser(1), Chooser(2), Chooser(3), Chooser(4),
    Plate("more_tirel_close", "more_tirel_close", 382, 680, function() PopModal("more_tirel") end),
  },
}
