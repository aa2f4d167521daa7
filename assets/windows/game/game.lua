-- The game screen: the modal layer "game" with the game window, which draws the scene over the
-- whole screen and runs the game. Its children lay out what the board places: the scene's area,
-- the inventory bar along the bottom, the description box at the top (over the ceiling and the
-- sky, where no object stands, so it never covers what was just clicked) and the pause button.
-- Pictures made by tools/content/make_game_screen.py.
local pauseScript = "windows/pause/pause.lua"

-- The pause window, when its script is there; without it the button does nothing (an empty
-- layer would cover the game for good).
local function OpenPause()
  local chunk = loadfile and loadfile(pauseScript)
  if not chunk then
    -- Into the game's log as a content error (DebugOut writes nowhere).
    local say = _ALERT or DebugOut
    say("game screen: no pause window, " .. pauseScript .. " is missing")
    return
  end
  DoModal(pauseScript)
end

MakeDialog{
  name = "game",
  win_game{ name = "game_window", x = 0, y = 0, w = 1024, h = 768,
    Window{ name = "gaming_area", x = 0, y = 0, w = 1024, h = 768 },
    Window{ name = "description_text", x = 162, y = 18, w = 700, h = 84 },
    Bitmap{ name = "inventory_bar", image = "windows/game/inventory_bar.png", x = 112, y = 676 },
    -- The bar's slots inside its brass rim: the board lays the items out from its left edge.
    Window{ name = "inventory", x = 132, y = 676, w = 760, h = 92 },
    GameButton{ name = "game_pause", x = 930, y = 686, graphics = { "windows/game/pause.png",
      "windows/game/pause_over.png", "windows/game/pause_down.png" },
      sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
      command = OpenPause },
  },
}
