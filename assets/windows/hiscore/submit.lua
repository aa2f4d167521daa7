-- Sending a score (or the medals) to the online table: on the brass-rimmed board, either a
-- display name for an anonymous score or the name and password of an account (remembered on
-- request: the name only), the plate that sends (shown once a name is typed), and while it
-- travels a line that says so; a failure shows the server's words and a plate to go back. The
-- window (SubmitWindow) fills the fields from GetLuaServerSubmitSetupVars, sends and closes
-- itself with "qualified" or "success".
local titleFont = { "fonts/cantonia.mvec", 34, Color(255, 214, 132) }
local labelFont = { "fonts/cantonia.mvec", 22, Color(200, 214, 230) }
local editFont = { "fonts/cantonia.mvec", 24, Color(255, 240, 200) }
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }

-- The remembered values (every value arrives as a quoted Lua string).
local setup = loadstring(GetLuaServerSubmitSetupVars(gSubmitMedals == true))
local vars = {}
if setup then
  local env = {}
  setfenv(setup, env)
  setup()
  vars = env
end

local function Plate(name, label, x, y, command)
  return GameButton{ name = name, x = x, y = y, graphics = plates, command = command,
    sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
    Text{ name = name .. "_text", label = label, x = 0, y = 0, w = 260, h = 46,
          flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
  }
end

local function Field(name, label, y, value, password)
  return Window{ x = 232, y = y, w = 560, h = 44,
    Text{ label = label, x = 0, y = 0, w = 200, h = 44, flags = kVAlignCenter, font = labelFont },
    TextEdit{ name = name, label = value or "", x = 210, y = 4, w = 340, h = 36, length = 24,
              password = password or false, font = editFont },
  }
end

-- The dialog's two faces: typing (fields and plates) or sending (the connecting line, with the
-- cancel plate, which gives the request up).
function SwitchModes(sending)
  for _, name in ipairs({ "submit_fields", "submittoserver" }) do
    SetWindowVisible(name, not sending)
  end
  SetWindowVisible("submit_cancel", true)
  SetWindowVisible("submitconnect", sending)
  SetWindowVisible("submiterror", false)
  SetWindowVisible("submiterrorok", false)
end

local function Send()
  SubmitToServer(GetLabel("nameedit"), GetLabel("accountedit"), GetLabel("passedit"),
                 GetButtonToggleState("remember"), vars.gMedalsMode == true)
end

MakeDialog{
  name = "submit",
  SubmitWindow{ name = "submit_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Bitmap{ image = "windows/hiscore/board.png", x = 102, y = 74 },
    Text{ label = vars.gMedalsMode and "submit_title_medals" or "submit_title", x = 212, y = 110, w = 600, h = 50,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Text{ name = "submit_score", label = "#" .. GetString("submit_score", vars.gEligibleScore or 0),
          x = 212, y = 160, w = 600, h = 36, flags = kHAlignCenter + kVAlignCenter, font = labelFont },
    Window{ name = "submit_fields", x = 0, y = 0, w = 1024, h = 768,
      Text{ label = "submit_anonymous", x = 232, y = 210, w = 560, h = 36, flags = kVAlignCenter, font = labelFont },
      Field("nameedit", "submit_name", 250, vars.gNameEdit),
      Text{ label = "submit_account_info", x = 232, y = 318, w = 560, h = 36, flags = kVAlignCenter, font = labelFont },
      Field("accountedit", "submit_account", 358, vars.gAccountEdit),
      Field("passedit", "submit_password", 410, "", true),
      Button{ name = "remember", type = 1, on = vars.gRemember == true, x = 442, y = 466, w = 30, h = 30,
              graphics = { "windows/hiscore/star.png" } },
      Text{ label = "submit_remember", x = 480, y = 462, w = 320, h = 36, flags = kVAlignCenter, font = labelFont },
    },
    Text{ name = "submitconnect", label = "submit_connecting", x = 212, y = 330, w = 600, h = 50,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Text{ name = "submiterror", x = 212, y = 280, w = 600, h = 140, flags = kHAlignCenter + kVAlignCenter, font = labelFont },
    Plate("submittoserver", "submit_send", 646, 600, Send),
    Plate("submit_cancel", "submit_cancel", 118, 600, function() PopModal("submit") end),
    Plate("submiterrorok", "submit_back", 382, 600, function() PopModal("submit") end),
  },
}
SwitchModes(false)
-- The send plate shows once a name or an account is typed.
SetWindowVisible("submittoserver", (vars.gNameEdit or "") ~= "" or (vars.gAccountEdit or "") ~= "")
