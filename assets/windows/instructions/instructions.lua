-- How to play: three pages on the brass-rimmed board over the storm sky; the first shows the
-- airship's crossing as a short film with the voyage's aim beside it (the film plays once, over
-- a still of its last frame that stays when it is over), the others a picture of
-- the demo with the pointer showing what to do and a few lines beside it; brass plates turn the
-- pages and go back to the menu.
local titleFont = { "fonts/cantonia.mvec", 36, Color(255, 214, 132) }
local headFont = { "fonts/cantonia.mvec", 28, Color(255, 214, 132) }
local bodyFont = { "fonts/cantonia.mvec", 22, Color(200, 214, 230) }
local buttonFont = { "fonts/cantonia.mvec", 26, Color(52, 36, 22) }
local plates = { "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png" }
local pageCount = 3
local shown = 0

-- The plates at the ends: no "Previous" on the first page, no "Next" on the last.
local function UpdatePlates()
  SetWindowVisible("help_previous", shown > 0)
  SetWindowVisible("help_next", shown < pageCount - 1)
end

-- A page: its picture (or the film) on the left, its title and lines on the right.
local function Page(n, picture, text)
  return Window{ name = "page_" .. n, x = 150, y = 190, w = 724, h = 380,
    picture,
    Text{ label = "help_page" .. n .. "_title", x = 410, y = 10, w = 314, h = 40,
          flags = kVAlignCenter, font = headFont },
    Text{ label = text or ("help_page" .. n .. "_text"), x = 410, y = 60, w = 314, h = 310, font = bodyFont },
  }
end

local function Picture(n)
  return Bitmap{ name = "page_" .. n .. "_picture", image = "windows/instructions/page" .. n .. ".png", x = 0, y = 20 }
end

-- The first page's film in its brass frame, over the still of its last frame: the movie window
-- draws nothing once the film is over, and the still keeps the page's picture then.
local function Film()
  return Window{ name = "page_0_picture", x = 20, y = 20, w = 336, h = 256,
    Bitmap{ name = "help_clip_still", image = "windows/instructions/page0.png", x = 0, y = 0 },
    win_video{ name = "help_clip", x = 8, y = 8, w = 320, h = 240, moviename = "movies/storm_crossing.ogv" },
  }
end

-- Three plates at 0.85 of their size, so that the outer ones keep inside the board's frame
-- (102 .. 922, the frame about 20 wide).
local function Plate(name, label, x, command)
  return GameButton{ name = name, x = x, y = 600, graphics = plates, command = command, scale = 0.85,
    sound = "sounds/general/button_click.ogg", rolloversound = "sounds/general/button_hover.ogg",
    Text{ name = name .. "_text", label = label, x = 0, y = 0, w = 221, h = 41,
          flags = kHAlignCenter + kVAlignCenter, font = buttonFont },
  }
end

MakeDialog{
  name = "instructions",
  win_instructions{ name = "instructions_window", x = 0, y = 0, w = 1024, h = 768, num_pages = pageCount,
    Bitmap{ name = "help_sky", image = "windows/menu/menu_sky.jpg", x = 0, y = 0 },
    Bitmap{ name = "help_veil", image = "windows/pause/veil.png", scale = 4, x = 0, y = 0 },
    Bitmap{ name = "help_board", image = "windows/hiscore/board.png", x = 102, y = 74 },
    Text{ name = "help_title", label = "help_clip_title", x = 212, y = 110, w = 600, h = 56,
          flags = kHAlignCenter + kVAlignCenter, font = titleFont },
    Page(0, Film(), "help_clip_body"),
    Page(1, Picture(1)), Page(2, Picture(2)),
    Plate("help_previous", "help_previous", 140, function()
      previous_page()
      shown = shown - 1
      UpdatePlates()
    end),
    Plate("help_close", "help_clip_back", 401, function() PopModal("instructions") end),
    Plate("help_next", "help_next", 662, function()
      next_page()
      shown = shown + 1
      UpdatePlates()
    end),
  },
}
UpdatePlates()
