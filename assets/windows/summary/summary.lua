-- The summary of a finished game: the harbour at dusk under a night veil, the pause window's
-- brass-rimmed board with the journey's end and the time the player took, and a brass plate
-- back to the main menu.
local titleFont = { "fonts/cantonia.mvec", 34, Color(255, 214, 132) }
local bodyFont = { "fonts/cantonia.mvec", 24, Color(200, 214, 230) }
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }

-- The player's time in whole minutes and seconds; the profile's reader exists while a player is
-- chosen.
local seconds = 0
if get_user_int then seconds = get_user_int("time_played") or 0 end
local rest = seconds % 60
local timeText = "#" .. GetString("summary_time", (seconds - rest) / 60, rest)

MakeDialog{
  name = "summary",
  Window{ name = "summary_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "summary_picture", image = "windows/title/title.jpg", x = 0, y = 0 },
    Bitmap{ name = "summary_veil", image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Bitmap{ name = "summary_panel", image = "windows/pause/panel.png", x = 302, y = 168 },
    Text{ name = "summary_title", label = "summary_title", x = 312, y = 226, w = 400, h = 50,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Text{ name = "summary_text", label = "summary_text", x = 342, y = 290, w = 340, h = 130,
          flags = kHAlignCenter + kVAlignCenter, font = bodyFont },
    Text{ name = "summary_time", label = timeText, x = 342, y = 424, w = 340, h = 40,
          flags = kHAlignCenter + kVAlignCenter, font = bodyFont },
    GameButton{ name = "summary_close", x = 382, y = 482, graphics = plates,
      command = function() PopModal("summary") end,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      Text{ name = "summary_close_text", label = "summary_close", x = 0, y = 0, w = 260, h = 46,
            flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
    },
  },
}
