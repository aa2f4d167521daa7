-- The pieces the scene files build their objects from, written once: a scene file runs
-- script_execute("scenes/scene_parts.lua") at its top (the name is found through the game's
-- search folders, as the scene file itself was) and then uses the table scene_parts.
--
-- The object makers take a table: `file`, `x` and `y` (or `files`, pictures at the same
-- place) give the object's picture, a few makers read a key or two of their own (said at each),
-- and every other key is an object key that goes into the object as it is (`name`, `active`,
-- `tooltip_str_id`, the callbacks...), over the maker's defaults. Every call makes new tables.
-- Pointer ids from misc/pointers/cursor_conf.lua: 4 the looking eye, 5 the way-out arrow.

scene_parts = {}
local parts = scene_parts

-- The object keys of t, less those the maker reads itself, over the defaults.
local function object(defaults, t, own)
  for k, v in pairs(t) do
    if not own[k] then defaults[k] = v end
  end
  return defaults
end

-- An empty click shape: the picture takes no clicks.
function parts.no_clicks()
  return {
    { x_rational = 0, y_rational = 0 },
    { x_rational = 0, y_rational = 0 },
    { x_rational = 0, y_rational = 0 },
  }
end

-- A click shape from its corners in order, each { x, y } from the picture's centre.
function parts.shape(corners)
  local poly = {}
  for i, c in ipairs(corners) do poly[i] = { x_rational = c[1], y_rational = c[2] } end
  return poly
end

-- The rectangle from (x1, y1) to (x2, y2) as a click shape, from its upper left corner clockwise.
function parts.rect(x1, y1, x2, y2)
  return parts.shape({ { x1, y1 }, { x2, y1 }, { x2, y2 }, { x1, y2 } })
end

-- A copy of a click shape, its corners new tables.
local function copy_shape(shape)
  local copy = {}
  for i, c in ipairs(shape) do copy[i] = { x_rational = c.x_rational, y_rational = c.y_rational } end
  return copy
end

-- The sprites of t's picture (`file`, or each of `files`), at (x, y); with the click shape
-- `poly` made anew for each when given, else t's own `poly` (a click shape from parts.shape or
-- parts.rect), else the whole picture.
local function sprites_of(t, poly)
  if not poly and t.poly then poly = function() return copy_shape(t.poly) end end
  local files = t.files or { t.file }
  local sprites = {}
  for i, file in ipairs(files) do
    sprites[i] = { filename = file, x_rational = t.x, y_rational = t.y, poly = poly and poly() }
  end
  return sprites
end

local picture_keys = { file = true, files = true, x = true, y = true, poly = true }

-- A picture that takes no clicks (the scene's own light, weather and furniture): a sprite,
-- shown unless `active` says otherwise.
function parts.picture(t)
  return object({ kind = "sprite", active = true, no_shine = true, sprites = sprites_of(t, parts.no_clicks) }, t,
                picture_keys)
end

-- The painted scene behind everything, filling the 1024 x 768 screen.
function parts.background(name, file)
  return parts.picture({ name = name, file = file, x = 512, y = 384 })
end

-- A door: a click goes to `scene` (an object key), the way-out arrow over it; clicked within
-- `poly` when given.
function parts.door(t)
  return object({ kind = "door", active = true, pointer_id = 5, sprites = sprites_of(t) }, t, picture_keys)
end

local sight_keys = { file = true, files = true, x = true, y = true, says = true, crop = true, poly = true }

-- Something to look at: a click describes it with the text `says`. With a tooltip it shows the
-- looking eye; without one (a sight the pointer does something else over) the pointer stays.
-- Clicked within `poly` when given.
function parts.sight(t)
  local o = object({ kind = "sprite", active = true, no_shine = true, sprites = sprites_of(t) }, t, sight_keys)
  if o.tooltip_str_id and o.pointer_id == nil then o.pointer_id = 4 end
  if t.says and o.on_click_fnc == nil then
    local says = t.says
    o.on_click_fnc = function() description(says) end
  end
  return o
end

-- A piece of the background that answers clicks: `crop` = { x1, y1, x2, y2 } of the background
-- picture `file`, drawn where the background shows it (the crop's centre), clicked within
-- `poly` (from the crop's centre; the whole crop when not given). A sight otherwise.
function parts.background_piece(t)
  local x1, y1, x2, y2 = t.crop[1], t.crop[2], t.crop[3], t.crop[4]
  local half_w, half_h = (x2 - x1) / 2, (y2 - y1) / 2
  local o = parts.sight(t)
  o.sprites = {
    {
      filename = t.file,
      x_rational = x1 + half_w,
      y_rational = y1 + half_h,
      crop = true,
      crop_x1 = x1,
      crop_y1 = y1,
      crop_x2 = x2,
      crop_y2 = y2,
      poly = t.poly or parts.rect(-half_w, -half_h, half_w, half_h),
    },
  }
  return o
end

-- The lv_g flag that marks an objective known; setting the sail's and taking off's keep the
-- names saved games already hold.
local function known_flag(task)
  if task == "set_sail" then return "sail_known" end
  if task == "take_off" then return "take_off_known" end
  return "known_" .. task
end

-- Makes an objective known: the chart names it from the first thing in play that tells of it,
-- whichever order the player meets them in; what tells of it later leaves it alone (its line
-- already read, or done).
function parts.objective_known(task)
  local flag = known_flag(task)
  if lv_g[flag] then return end
  lv_g[flag] = true
  task_enable(task)
end

local page_keys = { file = true, x = true, y = true, says = true, page = true, tells = true }

-- Every diary page is read on the captain's note paper, its text in the same box and ink.
local note_paper = {
  image_file = "scenes/airship1/note_paper.png", x_note_rational = 512, y_note_rational = 346,
  x_text_rational = 0, y_text_rational = 0, dx_text = 380, dy_text = 230, font_size = 22, text_color = 2629658,
}

-- One of the captain's diary pages lying in a scene: read, it says `says` and, the first time,
-- counts as found (the flag lv_g[`page`] and lv_g.pages). Whichever page is read first makes the
-- search for the pages an objective, and each page makes known the objectives its text tells
-- of (`tells`, a list of task ids).
function parts.diary_page(t)
  local says, page, tells = t.says, t.page, t.tells or {}
  local o = { kind = "note", active = true, pointer_id = 4, sprites = sprites_of(t) }
  for k, v in pairs(note_paper) do o[k] = v end
  o.on_note_read_fnc = function()
    description(says)
    if not lv_g[page] then
      lv_g[page] = true
      lv_g.pages = (lv_g.pages or 0) + 1
      parts.objective_known("diary_pages")
      task_step("diary_pages")
    end
    for _, task in ipairs(tells) do
      parts.objective_known(task)
    end
  end
  return object(o, t, page_keys)
end

-- Attaches the effect fx to the calling object and plays it over and over, a round taking
-- `time` seconds.
function parts.looping_fx(fx, time)
  attach_fx(fx, "")
  fx_set_time(fx.name, time, "")
  fx_set_looping(fx.name, true, "")
  fx_set_play(fx.name, true, "")
end

-- A flame's light: a slow random flicker of the calling object between `low` and
-- low + `range`, over `intervals` steps a round of `time` seconds.
function parts.flicker(low, range, intervals, time)
  parts.looping_fx({ kind = "curve", name = "flicker", f = "random_interpolated", con = "alpha", min_value = low,
                     amplitude = range, intervals = intervals }, time)
end

-- Rain over everything (the picture scenes/airship2/rain.png at (512, 336)): it repeats every
-- 96 pixels down, so moving it 96 pixels in `time` seconds and starting again shows endless rain.
function parts.rain_falls(time)
  parts.looping_fx({ kind = "pos", name = "fall", org = { 512, 336 }, dest = { 512, 432 } }, time)
end
