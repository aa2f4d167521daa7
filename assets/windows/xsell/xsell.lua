-- The cross-promotion window from the main menu's "Our games" plate: the games of the series,
-- each with its cover, its lines from xsell/xsell.xml and, when it has a page, a plate that opens
-- it in the web browser; a plate for the maker's site. SetupXSell fills the lines and hides the
-- rows the file has no game for; it centres the plates on their authored corners, so their x
-- and y below are their centres.
local headFont = { "fonts/cantonia.mvec", 36, Color(255, 214, 132) }
local subFont = { "fonts/cantonia.mvec", 22, Color(200, 214, 230) }
local bodyFont = { "fonts/cantonia.mvec", 21, Color(200, 214, 230) }
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }

local function Plate(name, label, x, y, command, scale)
  return GameButton{ name = name, x = x, y = y, graphics = plates, scale = scale, command = command,
    sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
    Text{ name = name .. "_text", label = label, x = 0, y = 0, w = 260 * (scale or 1), h = 46 * (scale or 1),
          flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
  }
end

-- Game n's row: its cover, its lines and its plate.
local function Row(n)
  local y = 150 + (n - 1) * 112
  return Window{ name = "xsell_row" .. n, x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ image = "windows/more_tirel/cover" .. n .. ".png", scale = 0.36, x = 140, y = y },
    Text{ name = "descrip" .. n, x = 300, y = y, w = 470, h = 96, flags = kVAlignCenter, font = bodyFont },
  }
end

MakeDialog{
  name = "xsell",
  XSellWindow{ name = "xsell_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ image = "windows/menu/menu_sky.jpg", x = 0, y = 0 },
    Bitmap{ image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Text{ name = "centertext1", x = 212, y = 40, w = 600, h = 56, flags = kHAlignCenter + kVAlignCenter, font = headFont },
    Text{ name = "centertext2", x = 162, y = 94, w = 700, h = 36, flags = kHAlignCenter + kVAlignCenter, font = subFont },
    Row(1), Row(2), Row(3), Row(4),
    Plate("xsellbutton1", "xsell_visit", 880, 198, function() LaunchGameLink(1) end, 0.6),
    Plate("xsellbutton2", "xsell_visit", 880, 310, function() LaunchGameLink(2) end, 0.6),
    Plate("xsellbutton3", "xsell_visit", 880, 422, function() LaunchGameLink(3) end, 0.6),
    Plate("xsellbutton4", "xsell_visit", 880, 534, function() LaunchGameLink(4) end, 0.6),
    Plate("gamesite", "xsell_site", 512, 623, function() LaunchGameLink(0) end),
    Plate("xsell_close", "xsell_close", 382, 680, function() PopModal("xsell") end),
  },
}

SetupXSell()
