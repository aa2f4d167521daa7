-- A requester over the game: a paper card in a brass frame with the board's title and text
-- (string-table labels the board sets in gDialogTable) and a button that closes it. The game
-- goes on underneath. With quit_choice set (the save to quit failed) the card offers two
-- buttons instead: quit anyway, or try the save again.
local titleFont = { "fonts/cantonia.mvec", 30, Color(110, 82, 38) }
local bodyFont = { "fonts/cantonia.mvec", 24, Color(40, 30, 26) }
local buttonFont = { "fonts/cantonia.mvec", 24, Color(52, 36, 22) }
local plates = { "windows/game/req_button.png", "windows/game/req_button_over.png", "windows/game/req_button_down.png" }
local dialog = gDialogTable or {}

local function ReqButton(name, x, label, command)
  return GameButton{ name = name, x = x, y = 220, graphics = plates, command = command,
    sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
    Text{ name = name .. "_text", label = label, x = 0, y = 0, w = 180, h = 44,
          flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
  }
end

MakeDialog{
  name = "game_req",
  win_requester{ name = "game_req_window", x = 232, y = 214, w = 560, h = 300,
    Bitmap{ name = "requester_card", image = "windows/game/requester.png", x = 0, y = 0 },
    Text{ name = "requester_title", label = dialog.title, x = 40, y = 34, w = 480, h = 44,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Text{ name = "requester_body", label = dialog.body, x = 40, y = 84, w = 480, h = 120,
          flags = kHAlignCenter + kVAlignCenter, font = bodyFont },
    ReqButton("button1", dialog.quit_choice and 80 or 190,
      dialog.quit_choice and "save_failed_quit_anyway" or "tutorial_ok",
      dialog.quit_choice and function() PopModal("game_req") quit_confirmation() end
                         or function() PopModal("game_req") end),
    dialog.quit_choice and ReqButton("button2", 300, "save_failed_try_again",
      function() PopModal("game_req") if on_close_game then on_close_game() end end) or nil,
  },
}
