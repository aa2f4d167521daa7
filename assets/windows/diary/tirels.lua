-- The diary's jewels page: a brass-framed board (a resizable frame from windows/common/) that
-- fades in over the book with the jewels of tirels_page_settings (in colour those found, faint
-- and grey the others) and a word on them; the window of type win_tirels holds the game paused. Tabs lead back to the journal and the map.
local font = "fonts/cantonia.mvec"
local tabFont = { font, 22, Color(255, 226, 170) }
local titleFont = { font, 32, Color(255, 214, 132) }
local textFont = { font, 21, Color(240, 228, 200) }
local click, hover = "sounds/general/button_click.ogg", "sounds/general/button_hover.ogg"

local function Tab(name, x, label, command)
  return GameButton{ name = name, x = x, y = 0,
    graphics = { "windows/diary/tab.png", "windows/diary/tab_over.png", "windows/diary/tab_down.png" },
    sound = click, rolloversound = hover, command = command,
    Text{ name = name .. "_text", label = label, x = 0, y = 0, w = 150, h = 40,
          flags = kHAlignCenter + kVAlignCenter, font = tabFont },
  }
end

-- The board: a frame window with its nine pieces (laid out and drawn by the frame window),
-- the title, the jewels of tirels_page_settings in a row and a word on them. It rises into place
-- while it fades in with everything on it, and now and then a jewel sparkles. (Built as a table:
-- a call in the middle of a table constructor would give only its first value.)
local function Board()
  local names = (tirels_page_settings and tirels_page_settings.jewels) or {}
  -- The jewels' middles on the screen, for the sparkles.
  local sparkles = {}
  for i = 1, #names do
    sparkles[i] = { 262 + 250 - 75 * #names + (i - 1) * 150 + 75, 170 + 166 }
  end
  local board = { name = "tirels_board", x = 262, y = 170, w = 500, h = 400, prefix = "tirels_frame",
    effects = {
      { type = "fade_in", fading_time = 0.5 },
      { type = "move", from_x = 262, from_y = 230, moving_time = 0.5 },
      { type = "particles", conf_file = "misc/particles/diary_news.lua", positions = sparkles, min_wait = 1.2,
        max_wait = 2.5, active_time = 0.5, post_draw = true },
    } }
  for _, s in ipairs({ "tl", "t", "tr", "l", "c", "r", "bl", "b", "br" }) do
    table.insert(board, Bitmap{ name = "tirels_frame_" .. s, image = "windows/common/frame_" .. s .. ".png", x = 0, y = 0 })
  end
  table.insert(board, Text{ name = "tirels_title", label = "diary_tirels_title", x = 30, y = 36, w = 440, h = 44,
                            flags = kHAlignCenter + kVAlignCenter, font = titleFont })
  -- Each jewel over its faint grey "not found" picture; the window shows the coloured one
  -- only once the player has found that many pieces.
  for i, name in ipairs(names) do
    local x = 250 - 75 * #names + (i - 1) * 150 + 39
    table.insert(board, Bitmap{ name = "tirels_" .. name .. "_unfound", image = "windows/diary/" .. name .. "_unfound" .. ".png",
                                x = x, y = 130 })
    table.insert(board, Bitmap{ name = "tirels_" .. name, image = "windows/diary/" .. name .. ".png", x = x, y = 130 })
  end
  table.insert(board, Text{ name = "tirels_text", label = "diary_tirels_text", x = 40, y = 240, w = 420, h = 120,
                            flags = kHAlignCenter + kVAlignCenter, font = textFont })
  return win_resizable(board)
end

MakeDialog{
  name = "diary_tirels",
  win_tirels{ name = "tirels_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "tirels_book", image = "windows/diary/book.jpg", x = 0, y = 0 },
    Board(),
    Tab("tirels_journal", 560, "diary_tab_journal", function() SwapToModal("windows/diary/journal.lua") end),
    Tab("tirels_map", 720, "diary_tab_map", function() SwapToModal("windows/diary/map.lua") end),
    GameButton{ name = "tirels_close", x = 958, y = 4,
      graphics = { "windows/diary/close.png", "windows/diary/close_over.png", "windows/diary/close_down.png" },
      sound = click, rolloversound = hover, command = function() PopModal("diary_tirels") end },
  },
}
