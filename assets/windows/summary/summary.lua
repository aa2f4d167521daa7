-- The summary of a finished game, over the credits: the harbour at dusk under a night veil, the
-- pause window's brass-rimmed board with the journey's end, the score and what it is made of,
-- the rank reached and the time the player took, and a brass plate back to the credits. The
-- window computes the score, keeps it in the local high-score table, gives the medals and plays
-- the end music.
local titleFont = { "fonts/cantonia.mvec", 34, Color(255, 214, 132) }
local bodyFont = { "fonts/cantonia.mvec", 22, Color(200, 214, 230) }
local textFont = { "fonts/cantonia.mvec", 19, Color(200, 214, 230) }
local valueFont = { "fonts/cantonia.mvec", 22, Color(255, 214, 132) }
local rankFont = { "fonts/cantonia.mvec", 26, Color(255, 214, 132) }
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }

-- The player's time in whole minutes and seconds; the profile's reader exists while a player is
-- chosen.
local seconds = 0
if get_user_int then seconds = get_user_int("time_played") or 0 end
local rest = seconds % 60
local timeText = "#" .. GetString("summary_time", (seconds - rest) / 60, rest)

-- One line of the score's make-up: its label on the left, the window's value on the right.
local function Line(label, value, y)
  return Window{ x = 342, y = y, w = 340, h = 26,
    Text{ label = label, x = 0, y = 0, w = 250, h = 26, flags = kVAlignCenter, font = bodyFont },
    Text{ name = value, x = 250, y = 0, w = 90, h = 26, flags = kHAlignRight + kVAlignCenter, font = valueFont },
  }
end

MakeDialog{
  name = "summary",
  win_summary{ name = "summary_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "summary_picture", image = "windows/title/title.jpg", x = 0, y = 0 },
    Bitmap{ name = "summary_veil", image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Bitmap{ name = "summary_panel", image = "windows/pause/panel.png", x = 302, y = 110 },
    Text{ name = "summary_title", label = "summary_title", x = 312, y = 164, w = 400, h = 46,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Text{ name = "summary_text", label = "summary_text", x = 332, y = 234, w = 360, h = 62,
          flags = kHAlignCenter + kVAlignCenter, font = textFont },
    Line("summary_pieces_label", "summary_pieces", 300),
    Line("summary_skiped_label", "summary_skiped", 326),
    Line("summary_helps_label", "summary_helps", 352),
    Line("summary_score_label", "summary_score", 382),
    Text{ name = "summary_rank", x = 342, y = 412, w = 340, h = 32,
          flags = kHAlignCenter + kVAlignCenter, font = rankFont },
    Text{ name = "summary_time", label = timeText, x = 342, y = 446, w = 340, h = 28,
          flags = kHAlignCenter + kVAlignCenter, font = bodyFont },
    GameButton{ name = "summary_close", x = 382, y = 520, graphics = plates,
      command = function() PopModal("summary") end,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      Text{ name = "summary_close_text", label = "summary_close", x = 0, y = 0, w = 260, h = 46,
            flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
    },
  },
}
