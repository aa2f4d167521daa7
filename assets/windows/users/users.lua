-- The players window over the menu: the players' names on a list of lamp-lit rows (the chosen
-- one carries a heart), arrows to scroll, and brass plates to add a player, rename or remove the
-- one chosen in the list, and to play as that player (the window then answers "play"). New
-- names are typed in a requester with a name line; removing asks first. The window of type
-- win_users keeps the list and the plates in step with the players.
local titleFont = { "fonts/cantonia.mvec", 34, Color(255, 214, 132) }
local rowFont = { "fonts/cantonia.mvec", 24, Color(232, 216, 180) }
local plateFont = { "fonts/cantonia.mvec", 22, Color(52, 36, 22) }
local rows = { "windows/widgets/row.png", "windows/widgets/row_on.png", "windows/widgets/row_over.png",
               "windows/widgets/row_on_over.png" }
local plates = { "windows/widgets/plate.png", "windows/widgets/plate_over.png", "windows/widgets/plate_down.png" }
local wide = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }
local click = "sounds/general/button_click.ogg"
local hover = "sounds/general/button_hover.ogg"

local function Row(i)
  return Button{ name = "listbox_button" .. i, type = kRadio, x = 262, y = 196 + 50 * i,
    graphics = rows, sound = click, rolloversound = hover,
    Text{ name = "label", x = 34, y = 0, w = 256, h = 40, flags = kHAlignLeft + kVAlignCenter, font = rowFont },
  }
end

local function Plate(name, y, command, extra, w)
  w = w or 150
  local t = { name = name, x = 610, y = y, graphics = w > 150 and wide or plates, command = command, sound = click,
    rolloversound = hover,
    Text{ name = name .. "_text", label = name, x = 0, y = 0, w = w, h = w > 150 and 46 or 40,
          flags = kHAlignCenter + kVAlignCenter, font = plateFont } }
  for k, v in pairs(extra or {}) do t[k] = v end
  return GameButton(t)
end

-- A player's name, typed in the name requester; nil when it was cancelled or left empty.
local function AskName(title, initial)
  local name = DisplayDialog{ "windows/users/req_name.lua", title = title, name = initial }
  if name ~= nil and name ~= "" then return name end
  return nil
end

MakeDialog{
  name = "users",
  win_users{ name = "users_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "users_veil", image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Bitmap{ name = "users_panel", image = "windows/widgets/panel.png", x = 232, y = 104 },
    Text{ name = "users_title", label = "users_title", x = 262, y = 128, w = 500, h = 46,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    -- The arrows belong to the list: it shows each only while the choice can move that way.
    win_listbox{ name = "listbox_heart", x = 0, y = 0, w = 1024, h = 768,
      BeginGroup(), Row(0), Row(1), Row(2), Row(3), Row(4),
      Button{ name = "listbox_up", x = 566, y = 196, graphics = { "windows/widgets/up.png", "windows/widgets/up_over.png",
        "windows/widgets/up.png" }, sound = click, command = function() lb_up() end },
      Button{ name = "listbox_down", x = 566, y = 396, graphics = { "windows/widgets/down.png",
        "windows/widgets/down_over.png", "windows/widgets/down.png" }, sound = click, command = function() lb_down() end },
    },
    Plate("users_new", 196, function()
      local name = AskName("users_new_title", nil)
      if name then new_user(name) end
    end),
    Plate("users_edit", 246, function()
      local name = AskName("users_rename_title", get_selected_name())
      if name then edit_user(name) end
    end),
    Plate("users_delete", 296, function()
      if DisplayDialog{ "windows/users/req_delete.lua", name = get_selected_name() } == "yes" then delete_user() end
    end),
    -- The chosen player plays at once: the menu starts the game on this answer. It and "Back"
    -- are brass plates of one size, one above the other in the middle of the panel.
    Plate("listbox_ok", 486, function()
      lb_ok()
      ModalReturn("play")
      PopModal("users")
    end, { x = 382, default = true }, 260),
    Plate("users_back", 548, function() PopModal("users") end, { x = 382, cancel = true }, 260),
  },
}
