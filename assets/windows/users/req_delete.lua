-- Asks before a player goes: Enter or "Remove" answers "yes", Escape or "Keep" leaves the
-- player. gDialogTable.name: the player's name.
local titleFont = { "fonts/cantonia.mvec", 30, Color(110, 82, 38) }
local bodyFont = { "fonts/cantonia.mvec", 24, Color(40, 30, 26) }
local plateFont = { "fonts/cantonia.mvec", 22, Color(52, 36, 22) }
local plates = { "windows/widgets/plate.png", "windows/widgets/plate_over.png", "windows/widgets/plate_down.png" }
local dialog = gDialogTable or {}
-- The name is text, never markup: each "<" and backslash gets a backslash before it.
local shownName = (tostring(dialog.name or ""):gsub("[<\\]", "\\%0"))

MakeDialog{
  name = "req_delete",
  win_requester{ name = "req_delete_window", x = 232, y = 214, w = 560, h = 300,
    Bitmap{ name = "req_delete_card", image = "windows/game/requester.png", x = 0, y = 0 },
    Text{ name = "requester_title", label = "users_delete_title", x = 40, y = 30, w = 480, h = 44,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Text{ name = "requester_body", label = "#" .. GetString("users_delete_body", shownName), x = 40, y = 84,
          w = 480, h = 110, flags = kHAlignCenter + kVAlignCenter, font = bodyFont },
    GameButton{ name = "button1", x = 110, y = 212, graphics = plates, default = true,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      command = function()
        ModalReturn("yes")
        PopModal("req_delete")
      end,
      Text{ name = "button1_text", label = "users_delete_yes", x = 0, y = 0, w = 150, h = 40,
            flags = kHAlignCenter + kVAlignCenter, font = plateFont } },
    GameButton{ name = "button2", x = 300, y = 212, graphics = plates, cancel = true,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      command = function()
        ModalReturn(nil)
        PopModal("req_delete")
      end,
      Text{ name = "button2_text", label = "users_delete_no", x = 0, y = 0, w = 150, h = 40,
            flags = kHAlignCenter + kVAlignCenter, font = plateFont } },
  },
}
