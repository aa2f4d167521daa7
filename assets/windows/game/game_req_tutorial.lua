-- A tutorial hint: the paused game darkens around the hint point, where a few sparks play
-- (the window of type win_req_tutorial does both); the requester's title and text, set by the
-- board in gDialogTable as string-table labels, show on a board at the top with a button that
-- closes the hint and lets the game go on.
local titleFont = { "fonts/cantonia.mvec", 28, Color(255, 214, 132) }
local bodyFont = { "fonts/cantonia.mvec", 22, Color(232, 216, 180) }
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }
local dialog = gDialogTable or {}

MakeDialog{
  name = "req_tutorial",
  win_req_tutorial{ name = "req_tutorial_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "req_tutorial_board", image = "windows/game/req_tutorial.png", x = 232, y = 24 },
    Text{ name = "req_tutorial_title", label = dialog.title, x = 262, y = 44, w = 500, h = 36,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Text{ name = "req_tutorial_body", label = dialog.body, x = 262, y = 84, w = 500, h = 96,
          flags = kHAlignCenter + kVAlignCenter, font = bodyFont },
    GameButton{ name = "req_tutorial_ok", x = 382, y = 190, graphics = plates,
      command = function() PopModal("req_tutorial") end,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      Text{ name = "req_tutorial_ok_text", label = "tutorial_ok", x = 0, y = 0, w = 260, h = 46,
            flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
    },
  },
}
