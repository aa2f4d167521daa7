-- The diary's journal, opened by the diary button over the game: the open book with one
-- enabled chapter per page (the window of type win_journal draws the chapter and its notes and
-- holds the game paused), paged with the arrows, and tabs to the map and the jewels pages,
-- which take the journal's place in the same layer. Pictures by tools/content/make_diary.py.
local font = "fonts/cantonia.mvec"
local tabFont = { font, 22, Color(255, 226, 170) }
local counterFont = { font, 20, Color(74, 50, 36) }
local click, hover = "sounds/general/button_click.ogg", "sounds/general/button_hover.ogg"

local function Plate(name, x, y, graphics, command)
  return GameButton{ name = name, x = x, y = y, graphics = graphics, sound = click, rolloversound = hover,
    command = command }
end
local left = { "windows/diary/left.png", "windows/diary/left_over.png", "windows/diary/left_down.png" }
local right = { "windows/diary/right.png", "windows/diary/right_over.png", "windows/diary/right_down.png" }
local close = { "windows/diary/close.png", "windows/diary/close_over.png", "windows/diary/close_down.png" }

local function Tab(name, x, label, command)
  return GameButton{ name = name, x = x, y = 0,
    graphics = { "windows/diary/tab.png", "windows/diary/tab_over.png", "windows/diary/tab_down.png" },
    sound = click, rolloversound = hover, command = command,
    Text{ name = name .. "_text", label = label, x = 0, y = 0, w = 150, h = 40,
          flags = kHAlignCenter + kVAlignCenter, font = tabFont },
  }
end

MakeDialog{
  name = "diary_journal",
  win_journal{ name = "journal_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "journal_book", image = "windows/diary/book.jpg", x = 0, y = 0 },
    Tab("journal_map", 560, "diary_tab_map", function() SwapToModal("windows/diary/map.lua") end),
    Tab("journal_tirels", 720, "diary_tab_jewels", function() SwapToModal("windows/diary/tirels.lua") end),
    Plate("journal_prev", 560, 656, left, function() show_prev_chapter() end),
    Text{ name = "journal_chapter_num_txt", x = 640, y = 660, w = 200, h = 36,
          flags = kHAlignCenter + kVAlignCenter, font = counterFont },
    Plate("journal_next", 868, 656, right, function() show_next_chapter() end),
    Plate("journal_close", 958, 4, close, function() PopModal("diary_journal") end),
  },
}
