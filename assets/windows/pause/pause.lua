-- The pause screen over a running game: the game dims behind a brass-rimmed board with the
-- menu's plates to go on playing, to save and go back to the main menu, or to save and quit.
-- The window of type win_pause holds the game paused while it is open.
local titleFont = { "fonts/cantonia.mvec", 34, Color(255, 214, 132) }
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }

local function PauseButton(name, y, command)
  return GameButton{ name = name, x = 382, y = y, graphics = plates, command = command,
    sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
    Text{ name = name .. "_text", label = name, x = 0, y = 0, w = 260, h = 46,
          flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
  }
end

-- Leaving saves the game first; the game window's functions exist only while a game runs.
local function Leave(leave)
  if leave then leave() end
end

MakeDialog{
  name = "pause",
  win_pause{ name = "pause_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "pause_veil", image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Bitmap{ name = "pause_panel", image = "windows/pause/panel.png", x = 302, y = 168 },
    Text{ name = "pause_title", label = "pause_title", x = 312, y = 234, w = 400, h = 46,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    PauseButton("pause_resume", 318, function() PopModal("pause") end),
    -- The pause window closes too, so the game runs again while its save completes.
    PauseButton("pause_menu", 390, function() Leave(on_back_to_menu) PopModal("pause") end),
    PauseButton("pause_quit", 462, function() Leave(on_close_game) end),
  },
}
