-- The diary's map page: the window of type win_map draws the map in the current area's
-- weather, the areas reached, the markers, the picture and info notes and the statistics, and
-- holds the game paused. Tabs lead back to the journal and on to the jewels page.
local font = "fonts/cantonia.mvec"
local tabFont = { font, 22, Color(255, 226, 170) }
local click, hover = "sounds/general/button_click.ogg", "sounds/general/button_hover.ogg"

local function Tab(name, x, label, command)
  return GameButton{ name = name, x = x, y = 0,
    graphics = { "windows/diary/tab.png", "windows/diary/tab_over.png", "windows/diary/tab_down.png" },
    sound = click, rolloversound = hover, command = command,
    Text{ name = name .. "_text", label = label, x = 0, y = 0, w = 150, h = 40,
          flags = kHAlignCenter + kVAlignCenter, font = tabFont },
  }
end

MakeDialog{
  name = "diary_map",
  win_map{ name = "map_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "map_book", image = "windows/diary/book.jpg", x = 0, y = 0 },
    Tab("map_journal", 560, "diary_tab_journal", function() SwapToModal("windows/diary/journal.lua") end),
    Tab("map_tirels", 720, "diary_tab_jewels", function() SwapToModal("windows/diary/tirels.lua") end),
    GameButton{ name = "map_close", x = 958, y = 4,
      graphics = { "windows/diary/close.png", "windows/diary/close_over.png", "windows/diary/close_down.png" },
      sound = click, rolloversound = hover, command = function() PopModal("diary_map") end },
  },
}
