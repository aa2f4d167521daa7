-- The name requester of the players window: a paper card with a name line (typing ticks as
-- the quill writes); Enter or the first plate takes the name, Escape or the second leaves it.
-- Enter is the requester's own (win_req_edit presses "button1"), so the plate is no default
-- button.
-- gDialogTable: title (a string-table label) and name (the name to edit; none: a prompt that
-- clears at the first key).
local titleFont = { "fonts/cantonia.mvec", 30, Color(110, 82, 38) }
local nameFont = { "fonts/cantonia.mvec", 28, Color(40, 30, 26) }
local plateFont = { "fonts/cantonia.mvec", 22, Color(52, 36, 22) }
local plates = { "windows/widgets/plate.png", "windows/widgets/plate_over.png", "windows/widgets/plate_down.png" }
local dialog = gDialogTable or {}
-- The name line's label is its text as it is (no string-table label).
local initial = dialog.name or GetString("users_name_prompt")

MakeDialog{
  name = "req_name",
  win_req_edit{ name = "req_name_window", x = 232, y = 214, w = 560, h = 300,
    Bitmap{ name = "req_name_card", image = "windows/game/requester.png", x = 0, y = 0 },
    Text{ name = "requester_title", label = dialog.title, x = 40, y = 30, w = 480, h = 44,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Bitmap{ name = "req_name_field", image = "windows/widgets/field.png", x = 130, y = 110 },
    TextEdit{ name = "req_name_edit", label = initial, x = 146, y = 112, w = 270, h = 40, length = 20,
              flags = kHAlignLeft + kVAlignCenter, font = nameFont, ignore = "<>\\",
              clear_initial = dialog.name == nil, enable_window = "button1",
              sound_file = "sounds/ui/type", max_sounds = 4 },
    GameButton{ name = "button1", x = 110, y = 212, graphics = plates,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      command = function()
        ModalReturn(GetLabel("req_name_edit"))
        PopModal("req_name")
      end,
      Text{ name = "button1_text", label = "req_ok", x = 0, y = 0, w = 150, h = 40,
            flags = kHAlignCenter + kVAlignCenter, font = plateFont } },
    GameButton{ name = "button2", x = 300, y = 212, graphics = plates, cancel = true,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      command = function()
        ModalReturn(nil)
        PopModal("req_name")
      end,
      Text{ name = "button2_text", label = "req_cancel", x = 0, y = 0, w = 150, h = 40,
            flags = kHAlignCenter + kVAlignCenter, font = plateFont } },
  },
}
SetFocus("req_name_edit")
if dialog.name == nil then SetWindowVisible("button1", false) end
