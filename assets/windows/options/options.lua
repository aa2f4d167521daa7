-- The options window over the menu: check boxes for full screen, sound off and the game's own
-- pointer, brass sliders for the effects, voices and music (each change is heard at once; the
-- effects and voice sliders answer with a bell and a hum when let go), the difficulty of the
-- next game in a drop-down list, and a plate to go back. The window of type win_options keeps
-- the player's options and stores them when it closes.
local titleFont = { "fonts/cantonia.mvec", 34, Color(255, 214, 132) }
local labelFont = { "fonts/cantonia.mvec", 24, Color(232, 216, 180) }
local plateFont = { "fonts/cantonia.mvec", 22, Color(52, 36, 22) }
local rowFont = { "fonts/cantonia.mvec", 22, Color(232, 216, 180) }
local checks = { "windows/widgets/check.png", "windows/widgets/check_on.png", "windows/widgets/check_over.png",
                 "windows/widgets/check_on_over.png" }
local plates = { "windows/widgets/plate.png", "windows/widgets/plate_over.png", "windows/widgets/plate_down.png" }
local rows = { "windows/widgets/row.png", "windows/widgets/row_on.png", "windows/widgets/row_over.png",
               "windows/widgets/row_on_over.png" }
local click = "sounds/general/button_click.ogg"
local hover = "sounds/general/button_hover.ogg"

local function Caption(name, x, y, w)
  return Text{ name = name, label = name, x = x, y = y, w = w or 220, h = 36, flags = kHAlignLeft + kVAlignCenter,
               font = labelFont }
end

local function Check(name, y, command)
  return Button{ name = name, type = kToggle, x = 292, y = y, graphics = checks, sound = click, rolloversound = hover,
                 command = command }
end

local function Volume(name, y)
  return win_slide{ name = name, x = 510, y = y, w = 220, h = 30, hslider = true,
                    railtop = "windows/widgets/rail_end.png", railmid = "windows/widgets/rail_mid.png",
                    railbot = "windows/widgets/rail_end.png", sliderimage = "windows/widgets/thumb.png",
                    sliderrollimage = "windows/widgets/thumb_over.png" }
end

local function Row(i)
  return Button{ name = "listbox_button" .. i, type = kRadio, x = 0, y = 44 * i, graphics = rows,
    sound = click,
    Text{ name = "label", x = 34, y = 0, w = 256, h = 40, flags = kHAlignLeft + kVAlignCenter, font = rowFont } }
end

MakeDialog{
  name = "options",
  win_options{ name = "options_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ name = "options_veil", image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Bitmap{ name = "options_panel", image = "windows/widgets/panel.png", x = 232, y = 104 },
    Text{ name = "options_title", label = "options_title", x = 262, y = 128, w = 500, h = 46,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Check("options_fullscreen", 196, function()
      if not switch_fullscreen() then SetButtonToggleState("options_fullscreen", not GetButtonToggleState("options_fullscreen")) end
    end),
    Caption("options_fullscreen_text", 338, 196, 400),
    Check("options_mute", 240, function() switch_mute() end),
    Caption("options_mute_text", 338, 240, 400),
    Check("options_custom_cursor", 284, function() switch_custom_cursor() end),
    Caption("options_custom_cursor_text", 338, 284, 400),
    Caption("options_sound_text", 292, 336),
    Volume("sound_slide", 338),
    Caption("options_voice_text", 292, 380),
    Volume("voice_slide", 382),
    Caption("options_music_text", 292, 424),
    Volume("music_slide", 426),
    Caption("options_difficulty_text", 292, 472, 150),
    GameButton{ name = "options_back", x = 437, y = 606, graphics = plates, command = function() PopModal("options") end,
      cancel = true, default = true, sound = click, rolloversound = hover,
      Text{ name = "options_back_text", label = "options_back", x = 0, y = 0, w = 150, h = 40,
            flags = kHAlignCenter + kVAlignCenter, font = plateFont } },
    -- Last, so that its list opens over everything else. Inside the panel's frame (232 .. 792,
    -- the frame 20 wide), its open list ends above the Back plate.
    win_combobox{ name = "options_difficulty", x = 452, y = 468, w = 300, h = 132,
      Button{ name = "combobox_button", x = 0, y = 0, graphics = { "windows/widgets/row.png", "windows/widgets/row_over.png",
        "windows/widgets/row_on.png" }, sound = click, rolloversound = hover,
        Text{ name = "label", x = 34, y = 0, w = 256, h = 40, flags = kHAlignLeft + kVAlignCenter, font = rowFont } },
      Window{ name = "listbox", x = 0, y = 44, w = 300, h = 88, BeginGroup(), Row(0), Row(1) },
    },
  },
}
