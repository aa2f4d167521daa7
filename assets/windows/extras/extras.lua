-- The extras from the main menu's "Extras" plate: the guide's page (opened with the music faded
-- out and back in) and the game's music copied into a folder on the desktop; the line under the
-- plates says how the copy went, or that the guide's page cannot be shown here.
local headFont = { "fonts/cantonia.mvec", 36, Color(255, 214, 132) }
local bodyFont = { "fonts/cantonia.mvec", 22, Color(200, 214, 230) }
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }

local function Plate(name, y, command)
  return GameButton{ name = name, x = 382, y = y, graphics = plates, command = command,
    sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
    Text{ name = name .. "_text", label = name, x = 0, y = 0, w = 260, h = 46,
          flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
  }
end

-- Called by the game once the guide's page has closed: a page that could not be shown is said
-- on the line under the plates.
function guide_closed(shown)
  if not shown then SetLabel("extras_result", GetString("extras_guide_not_shown")) end
end

local function CopyMusic()
  SetLabel("extras_result", GetString(InstallMusic() == "true" and "extras_music_done" or "extras_music_failed"))
end

MakeDialog{
  name = "extras",
  Window{ name = "extras_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ image = "windows/menu/menu_sky.jpg", x = 0, y = 0 },
    Bitmap{ image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Text{ label = "extras_heading", x = 212, y = 70, w = 600, h = 56, flags = kHAlignCenter + kVAlignCenter, font = headFont },
    Plate("extras_guide", 236, function() open_guide() end),
    Plate("extras_music", 300, CopyMusic),
    Text{ name = "extras_result", x = 162, y = 380, w = 700, h = 90, flags = kHAlignCenter, font = bodyFont },
    Plate("extras_close", 680, function() PopModal("extras") end),
  },
}
