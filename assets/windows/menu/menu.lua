-- The main menu: the storm over the harbour behind a column of brass buttons, the game's logo
-- and the welcome line. The window's keys set up the storm.
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local welcomeFont = { "fonts/cantonia.mvec", 24, Color(255, 214, 132) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }

local function MenuButton(name, label, y, command)
  return GameButton{ name = name, x = 382, y = y, graphics = plates, command = command,
    sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
    Text{ name = name .. "_text", label = label, x = 0, y = 0, w = 260, h = 46,
          flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
  }
end

MakeDialog{
  name = "main_menu",
  win_main_menu{ name = "menu_window", x = 0, y = 0, w = 1024, h = 768,
    background = "windows/menu/menu_sky.jpg", background_x = 512, background_y = 384,
    background_scale_x = 1, background_scale_y = 1,
    water_anim = "windows/menu/water", water_anim_ext = "png",
    water_anim_x = 512, water_anim_y = 704, water_anim_scale = 1,
    lightning_anim = "windows/menu/lightning", lightning_anim_ext = "png",
    lightning_anim_x = 780, lightning_anim_y = 190, lightning_anim_scale = 1.5, lightning_anim_alpha = 0.8,
    rain_parts = "misc/menu/rain.lua", rain_parts_x = 0, rain_parts_y = 0,
    splash_parts = "misc/menu/splash.lua", splash_parts_x = 0, splash_parts_y = 0,
    logo = "windows/menu/logo.png", logo_x = 512, logo_y = 100,
    wait_lightning_time = 6, wait_lightning_var = 4, on_lightning_time = 0.8,
    lightning = { { "windows/menu/glow_sky.png", 180, 170 }, { "windows/menu/glow_sea.png", 850, 690 } },
    lightning_conf = { start_y = 30, start_y_var = 30, end_y = 560, end_y_var = 60,
      exclude_start_x = 330, exclude_end_x = 700,
      jag = 0.4, min_step_length = 10, max_step_length = 26, max_scale = 0.5, superposition = 0.15,
      num_branches = 4, min_r = 60, max_r = 160, branch_angle = 1.2,
      image_file = "windows/menu/bolt_step.png", time_to_live = 0.35, recalculate = true, variations = 2 },
    cloud_y_var = 20,
    clouds = {
      { y = 150, alpha = 0.75, travel = 1500, speed = 8, scale = 1, num_clouds = 4,
        graphics = { "windows/menu/cloud_far1.png", "windows/menu/cloud_far1_lit.png",
                     "windows/menu/cloud_far2.png", "windows/menu/cloud_far2_lit.png" } },
      { y = 300, alpha = 0.9, travel = 1700, speed = 18, scale = 1, num_clouds = 3,
        graphics = { "windows/menu/cloud_near.png", "windows/menu/cloud_near_lit.png" } },
    },
    snd_storm = "sounds/menu/storm.ogg", snd_thunder = "sounds/menu/thunder.ogg",

    Text{ name = "main_menu_welcome", x = 212, y = 186, w = 600, h = 36,
          flags = kHAlignCenter + kVAlignCenter, font = welcomeFont },
    -- Play: a glint runs over the plate while the pointer rests on it; only the plate takes clicks.
    button_animated{ name = "main_menu_play", x = 382, y = 236, graphics = plates,
      animfile = "windows/menu/play_glint", animext = "png", click_mask = "windows/menu/play_mask.png",
      command = function() CloseWindow("play") end,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      Text{ name = "main_menu_play_text", label = "main_menu_play", x = 0, y = 0, w = 260, h = 46,
            flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
    },
    MenuButton("main_menu_users", "main_menu_users", 290, function()
      local answer = DoModal("windows/users/users.lua")
      set_welcome_name()
      -- "Play as this player": the chosen player plays, as Play would.
      if answer == "play" then CloseWindow("play") end
    end),
    MenuButton("main_menu_options", "main_menu_options", 344, function() DoModal("windows/options/options.lua") end),
    MenuButton("main_menu_help", "main_menu_help", 398, function() DoModal("windows/instructions/instructions.lua") end),
    MenuButton("main_menu_hiscores", "main_menu_hiscores", 452, function() DoModal("windows/hiscore/hiscore.lua") end),
    MenuButton("main_menu_more_tirel", "main_menu_more_tirel", 506,
               function() DoModal("windows/more_tirel/more_tirel.lua") end),
    MenuButton("main_menu_extras", "main_menu_extras", 560, function() DoModal("windows/extras/extras.lua") end),
    MenuButton("main_menu_quit", "main_menu_quit", 614, function() quit_confirmation() end),
    GameButton{ name = "main_menu_xsell", x = 744, y = 700, graphics = plates,
      command = function() DoModal("windows/xsell/xsell.lua") end,
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      Text{ name = "main_menu_xsell_text", label = "main_menu_xsell", x = 0, y = 0, w = 260, h = 46,
            flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
    },
  },
}

-- The very first run: a player under the default name, so the welcome line can greet them.
if get_user_int("finished", -1) < 0 then
  create_first_user(GetString("main_menu_first_player"))
end
