-- Developer builds: the debug map, opened from the debug menu bar's "Macros" (debug_map). The
-- world's scenes as plates, one column per group of scenes/groups.lua, in the order of
-- scenes_dot.map beside this file (which the window reads when it is built); a click on a plate
-- jumps to that scene.
local font = { "fonts/cantonia.mvec", 20, Color(52, 36, 22) }
local headFont = { "fonts/cantonia.mvec", 24, Color(255, 214, 132) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }
local columns = { { "airship", { "airship1", "airship2", "ce_telescope" } },
                  { "village", { "square", "shop", "station", "village_map" } } }

local window = { name = "debug_map_window", x = 0, y = 0, w = 1024, h = 768,
  Bitmap{ image = "misc/debug_background.jpg", x = 0, y = 0 },
}
for c, column in ipairs(columns) do
  local x = 140 + (c - 1) * 420
  table.insert(window, Text{ name = "debug_map_group_" .. column[1], x = x, y = 80, w = 260, h = 40,
                             flags = kHAlignCenter + kVAlignCenter, font = headFont })
  for n, scene in ipairs(column[2]) do
    table.insert(window, GameButton{ name = "debug_map_" .. scene, x = x, y = 80 + n * 64, graphics = plates,
      command = function()
        PopModal("debug_map")
        jump(scene)
      end,
      Text{ name = "debug_map_" .. scene .. "_text", x = 0, y = 0, w = 260, h = 46,
            flags = kHAlignCenter + kVAlignCenter, font = font },
    })
  end
end
table.insert(window, GameButton{ name = "debug_map_close", x = 382, y = 680, graphics = plates,
  command = function() PopModal("debug_map") end,
  Text{ name = "debug_map_close_text", label = "xsell_close", x = 0, y = 0, w = 260, h = 46,
        flags = kHAlignCenter + kVAlignCenter, font = font },
})

MakeDialog{ name = "debug_map", win_debug_map(window) }

-- The plates carry the names the game knows the scenes by.
for _, column in ipairs(columns) do
  SetLabel("debug_map_group_" .. column[1], column[1])
  for _, scene in ipairs(column[2]) do SetLabel("debug_map_" .. scene .. "_text", scene) end
end
