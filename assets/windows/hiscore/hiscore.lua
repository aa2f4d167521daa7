-- The high scores: the brass-rimmed board over the storm sky with the table of ten lines (place,
-- name, score, and a star for a score sent from an account), the note beside it that tells
-- whether this player's best score can still be sent, and the plates to switch between the
-- table of this computer and the online tables, to page through them and to send a score. The
-- window (HiscoreWindow) fills the lines and shows or hides the named parts; UpdateButtons shows
-- the plates that fit its state. A table without scores says so. With the setting "hiscorelocal" only this computer's table is
-- offered.
local titleFont = { "fonts/cantonia.mvec", 36, Color(255, 214, 132) }
local headFont = { "fonts/cantonia.mvec", 26, Color(255, 214, 132) }
local lineFont = { "fonts/cantonia.mvec", 22, Color(200, 214, 230) }
local scoreFont = { "fonts/cantonia.mvec", 22, Color(255, 214, 132) }
local noteFont = { "fonts/cantonia.mvec", 20, Color(40, 30, 26) }
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local smallButtonFont = { "fonts/cantonia.mvec", 20, Color(52, 36, 22) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }
-- The table's left edge and width: beside the note on the right, or, when only this computer's
-- table is offered (no note is shown), in the middle of the board (102 .. 922).
local tableW = 540
local tableX = IsEnabled("hiscorelocal") and 512 - tableW / 2 or 130

local function Plate(name, label, x, y, command, small)
  return GameButton{ name = name, x = x, y = y, graphics = plates, command = command,
    scale = small and 0.6 or 1,
    sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
    Text{ name = name .. "_text", label = label, x = 0, y = 0, w = small and 156 or 260, h = small and 28 or 46,
          flags = kHAlignCenter + kVAlignCenter, font = small and smallButtonFont or buttonFont },
  }
end

local function Line(i)
  local y = 206 + (i - 1) * 34
  return Window{ x = tableX, y = y, w = tableW, h = 32,
    Text{ name = tostring(i), x = 0, y = 0, w = 56, h = 32, flags = kHAlignRight + kVAlignCenter, font = scoreFont },
    Text{ name = "name" .. i, x = 70, y = 0, w = 290, h = 32, flags = kVAlignCenter + kNoWrap, font = lineFont },
    Text{ name = "score" .. i, x = 360, y = 0, w = 130, h = 32, flags = kHAlignRight + kVAlignCenter, font = scoreFont },
    Bitmap{ name = "p1_" .. i, image = "windows/hiscore/star.png", x = 502, y = 4 },
  }
end

-- Sends this player's best score (or the medals) in the submission window; its answer shows in
-- the online table.
local function Submit(medals)
  gSubmitMedals = medals
  local result = DoModal("windows/hiscore/submit.lua")
  if result == "qualified" or result == "success" then SubmissionDone(result == "qualified") end
end

function UpdateButtons()
  local state = HSGetState()
  local localOnly = IsEnabled("hiscorelocal")
  local online = state == 4
  SetWindowVisible("view", not localOnly and state == 0)
  SetWindowVisible("viewlocal", state ~= 0)
  SetWindowVisible("categoryleft", online or state == 5)
  SetWindowVisible("categoryright", online or state == 5)
  SetWindowVisible("submitscore", not localOnly and state == 0 and EligibleScoreAvailable())
  SetWindowVisible("submitmedals", not localOnly and state == 0 and num_medals_to_submit ~= nil and
                   num_medals_to_submit() > 0)
  -- The player's medals, in the local view.
  if num_medals_earned then
    SetLabel("hiscore_medals", GetString("hiscore_medals", num_medals_earned()))
  end
  SetWindowVisible("hiscore_medals", state == 0)
end

MakeDialog{
  name = "hiscore",
  HiscoreWindow{ name = "hiscore_window", x = 0, y = 0, w = 1024, h = 768,
    Bitmap{ image = "windows/menu/menu_sky.jpg", x = 0, y = 0 },
    Bitmap{ image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Bitmap{ image = "windows/hiscore/board.png", x = 102, y = 74 },
    Text{ name = "hiscore_title", label = "hiscore_title", x = 212, y = 100, w = 600, h = 50,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Text{ name = "local", label = "hiscore_local", x = tableX, y = 158, w = tableW, h = 40,
          flags = kHAlignCenter + kVAlignCenter, font = headFont },
    Text{ name = "topplayers", label = "hiscore_topplayers", x = tableX, y = 158, w = tableW, h = 40,
          flags = kHAlignCenter + kVAlignCenter, font = headFont },
    -- The online view's heading, in the title's place (the table's name is on the row below).
    Text{ name = "global", label = "hiscore_global", x = 212, y = 100, w = 600, h = 50,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Text{ name = "category", x = 250, y = 158, w = 300, h = 40, flags = kHAlignCenter + kVAlignCenter, font = headFont },
    Plate("categoryleft", "hiscore_previous_table", 140, 164, nil, true),
    Plate("categoryright", "hiscore_next_table", 520, 164, nil, true),
    Line(1), Line(2), Line(3), Line(4), Line(5), Line(6), Line(7), Line(8), Line(9), Line(10),
    Plate("scrollup", "hiscore_scroll_up", 690, 206, nil, true),
    Plate("scrolldown", "hiscore_scroll_down", 690, 516, nil, true),
    Text{ name = "server", label = "hiscore_server", x = tableX, y = 300, w = tableW, h = 60,
          flags = kHAlignCenter + kVAlignCenter, font = headFont },
    Text{ name = "empty", label = "hiscore_empty", x = tableX, y = 300, w = tableW, h = 60,
          flags = kHAlignCenter + kVAlignCenter, font = lineFont },
    Text{ name = "error", x = 150, y = 280, w = 500, h = 120, flags = kHAlignCenter + kVAlignCenter, font = lineFont },
    Bitmap{ name = "rightpanel", image = "windows/hiscore/note.png", x = 672, y = 190 },
    Bitmap{ name = "rightpanelsmall", image = "windows/hiscore/note_small.png", x = 672, y = 250 },
    Text{ name = "info", label = "hiscore_info", x = 692, y = 226, w = 190, h = 120, font = noteFont },
    Text{ name = "eligible", label = "hiscore_eligible", x = 692, y = 350, w = 190, h = 110, font = noteFont },
    Text{ name = "eligibleasterisk", label = "#*", x = 680, y = 350, w = 14, h = 30, font = noteFont },
    -- The medals and what earns them: one for each voyage to its end, one for each rank reached.
    Text{ name = "hiscore_medals", x = tableX, y = 548, w = tableW, h = 46, flags = kHAlignCenter + kVAlignCenter,
          font = { "fonts/cantonia.mvec", 20, Color(255, 214, 132) } },
    Text{ name = "yourrankglobalinfo", label = "hiscore_rank_info", x = 692, y = 282, w = 190, h = 100, font = noteFont },
    Text{ name = "congratulations", label = "hiscore_congratulations", x = 692, y = 282, w = 190, h = 50, font = noteFont },
    Text{ name = "dnq", label = "hiscore_dnq", x = 692, y = 282, w = 190, h = 50, font = noteFont },
    Text{ name = "yourrank", x = 692, y = 336, w = 190, h = 40, font = noteFont },
    Text{ name = "rankvalue", x = 692, y = 376, w = 190, h = 30, font = noteFont },
    Plate("view", "hiscore_view_online", 118, 600),
    Plate("viewlocal", "hiscore_view_local", 118, 600),
    Plate("submitscore", "hiscore_submit", 646, 546, function() Submit(false) end),
    Plate("submitmedals", "hiscore_submit_medals", 646, 600, function() Submit(true) end),
    Plate("hiscore_close", "hiscore_close", 382, 600, function() PopModal("hiscore") end),
  },
}
UpdateButtons()
