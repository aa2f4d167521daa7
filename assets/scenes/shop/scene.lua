-- The chandler's shop: shelves of jars, rope and lanterns, and on the table the harbour's sea
-- chart, torn in six. The pieces lie scattered on the left of the table; dragged into the
-- brass frame on the right, each stays where it belongs. The chart whole again, the player rolls
-- it up: the item "sea_chart", for the deck's binnacle. The jigsaw object owns the pieces'
-- pictures; this script keeps where each piece lies (in the village's saved table, so that the
-- chart stays as the player left it after leaving the village or loading a game) and decides
-- when the chart is whole. The chandler's chest opens on a word the captain's note hints at; it
-- holds the second page of his diary and the ship's compass.
-- Pictures made by tools/content/make_puzzle_scenes.py and tools/content/make_route_objects.py.

script_execute("scenes/scene_parts.lua")
local parts = scene_parts

-- The table's centre (the jigsaw's picture) and the frame's upper-left corner; pieces are
-- 110 x 90, three across and two down.
local table_x, table_y = 512, 560
local frame_x, frame_y = 560, 430
local piece_w, piece_h = 110, 90
-- How near its place a piece must be let go to stay there.
local snap = 40

-- Where each piece lies at first (its centre): on the table, clear of the inventory bar (its
-- top at y 676).
local scattered = {
  { x = 170, y = 590 },
  { x = 400, y = 470 },
  { x = 290, y = 598 },
  { x = 160, y = 480 },
  { x = 430, y = 604 },
  { x = 280, y = 490 },
}

-- Where each piece lies now and whether it is in its place: lv.chart_pieces, made at the first
-- look. lv is the village's saved table: it is another table in another group, so it is looked
-- up at each use.
local function pieces()
  if type(lv.chart_pieces) ~= "table" or #lv.chart_pieces ~= #scattered then
    lv.chart_pieces = {}
    for k, p in ipairs(scattered) do lv.chart_pieces[k] = { x = p.x, y = p.y, placed = false } end
  end
  return lv.chart_pieces
end
local carried = nil

local function abs(v)
  if v < 0 then return -v end
  return v
end

local function home(k)
  local c = (k - 1) % 3
  local r = ((k - 1) - c) / 3
  return frame_x + c * piece_w + piece_w / 2, frame_y + r * piece_h + piece_h / 2
end

-- The loose pieces' numbers, bottom to top: the piece let go last lies on top (p.t counts the
-- drops; equal counts keep the pieces' order).
local function loose_order()
  local order = {}
  for k, p in ipairs(pieces()) do
    if not p.placed then order[#order + 1] = k end
  end
  local all = pieces()
  table.sort(order, function(a, b)
    local ta, tb = all[a].t or 0, all[b].t or 0
    if ta ~= tb then return ta < tb end
    return a < b
  end)
  return order
end

-- The loose piece under a point (the topmost, drawn last), or nil.
local function piece_at(x, y)
  if lv.chart_solved then return nil end
  local all = pieces()
  local order = loose_order()
  for n = #order, 1, -1 do
    local p = all[order[n]]
    if abs(x - p.x) <= piece_w / 2 and abs(y - p.y) <= piece_h / 2 then return order[n] end
  end
  return nil
end

-- Whether a piece's centre at the point lies over the frame's cells.
local function over_frame(x, y)
  return x >= frame_x and x <= frame_x + 3 * piece_w and y >= frame_y and y <= frame_y + 2 * piece_h
end

local function all_placed()
  for _, p in ipairs(pieces()) do
    if not p.placed then return false end
  end
  return true
end

level = {
  parts.background("shop_background", "scenes/shop/background.jpg"),
  {
    -- The lock's panel reaches past the lock and its lower rim, the rows below the lock (y 391
    -- to 435), lies over the chart's table. While the lock is up this strip of the panel takes
    -- the pointer, so the table shows no tip and takes no click through the panel. Listed
    -- before the table: of two objects under the pointer the one listed first takes it. The
    -- panel itself is drawn over it.
    kind = "sprite",
    name = "lock_rim",
    active = false,
    no_shine = true,
    sprites = {
      {
        filename = "scenes/shop/lock_panel.png",
        x_rational = 512,
        y_rational = 270,
        crop = true,
        crop_x1 = 0,
        crop_y1 = 286,
        crop_x2 = 640,
        crop_y2 = 330,
        poly = parts.rect(-320, 121, 320, 165),
      },
    },
  },
  {
    kind = "jigsaw",
    name = "chart",
    active = true,
    no_shine = true,
    tooltip_str_id = "shop_chart_tip",
    pointer_id = 6,
    piece_base = "scenes/shop/chart_",
    num_x = 3,
    num_y = 2,
    piece_obj_obj = "chart_piece",
    sprites = { { filename = "scenes/shop/chart_table.png", x_rational = table_x, y_rational = table_y } },
    on_drag_begin_fnc = function()
      local info = {}
      msg_send("on_drag_begin_info", "chart", { info = info })
      local k = piece_at(table_x + info.x, table_y + info.y)
      if k then
        carried = k
        msg_send("jigsaw_set_piece", "chart", { piece = k })
        msg_send("on_drag_begin_return_obj", "chart", { obj = "chart_piece" })
      end
    end,
    on_drag_end_fnc = function()
      local info = {}
      msg_send("on_drag_end_info", "chart", { info = info })
      if info.obj ~= "chart_piece" or not carried then
        msg_send("on_drag_end_return_obj", "chart", { obj = false })
        return
      end
      local x, y = table_x + info.x, table_y + info.y
      local hx, hy = home(carried)
      local p = pieces()[carried]
      if abs(x - hx) <= snap and abs(y - hy) <= snap then
        p.x, p.y, p.placed = hx, hy, true
        if all_placed() then shop_chart_whole() end
      elseif over_frame(x, y) then
        -- Another piece's cell: the piece goes back where it lay, never over or under another.
        description("shop_chart_wrong_cell")
      else
        lv.chart_drops = (lv.chart_drops or 0) + 1
        p.x, p.y, p.t = x, y, lv.chart_drops
      end
      -- Taken here, the drag hears no leave: the piece is down.
      carried = nil
    end,
    on_drag_leave_fnc = function()
      -- Let go anywhere else: the piece stays where it lay.
      carried = nil
    end,
  },
  {
    -- Draws the pieces over the table: those in their place, then the loose ones; the carried
    -- one is drawn by the piece object at the pointer.
    kind = "dummy",
    name = "chart_pieces",
    active = true,
    on_print_fnc = function()
      -- The whole chart was rolled up and taken: the frame stays empty.
      if lv.chart_solved then return end
      local all = pieces()
      for k, p in ipairs(all) do
        if k ~= carried and p.placed then
          msg_send("print_jigsaw_piece", "chart", { piece = k, x = p.x, y = p.y, s = 1, a = 1 })
        end
      end
      for _, k in ipairs(loose_order()) do
        if k ~= carried then
          local p = all[k]
          msg_send("print_jigsaw_piece", "chart", { piece = k, x = p.x, y = p.y, s = 1, a = 1 })
        end
      end
    end,
  },
  {
    kind = "jigsaw_piece",
    name = "chart_piece",
    active = true,
  },
  -- The way back, in the top right corner: clear of the description band (x 162 to 862, y 18 to
  -- 102), so that it shows and takes clicks while a line is said, and of the lock's panel.
  parts.door({ name = "shop_exit", scene = "square", tooltip_str_id = "shop_exit_tip", file = "scenes/shop/exit.png",
               x = 936, y = 46 }),
  {
    -- The chandler's chest on the bottom shelf: a click shows its coded lock, another hides it.
    kind = "sprite",
    name = "chest",
    active = true,
    tooltip_str_id = "shop_chest_tip",
    pointer_id = 4,
    sprites = { { filename = "scenes/shop/chest.png", x_rational = 880, y_rational = 300 } },
    on_click_fnc = function()
      shop_show_lock(not shop_lock_up())
    end,
  },
  -- Takes no clicks: the page and the compass in it are taken.
  parts.picture({ name = "chest_open", active = false, file = "scenes/shop/chest_open.png", x = 880, y = 300 }),
  -- The lock's panel (640 x 330) hangs below the description band (y 18 to 102), so that a line
  -- said while the lock is up does not lie over its top edge.
  parts.picture({ name = "lock_panel", active = false, file = "scenes/shop/lock_panel.png", x = 512, y = 270 }),
  {
    -- The word on the lock: click a coded letter, then the letter it stands for.
    kind = "coded",
    name = "chest_lock",
    active = false,
    conf_file = "scenes/shop/chest_lock.lua",
    -- Above the chart's table (its keys end at y 390, the table begins at 395), so that the
    -- table takes none of the lock's clicks.
    x_rational = 512,
    y_rational = 255,
    dx = 600,
    dy = 270,
    color = 2631720,
    color_solution = 1586038,
    color_alphabet = 2631720,
    on_solve_fnc = function()
      lv_g.chest_open = true
      -- The lock's skip goes; the chart's comes back while it is still torn.
      skip_unset()
      shop_arm_skip()
      msg_send("activate", "chest_lock", { activate = false })
      msg_send("activate", "lock_panel", { activate = false })
      msg_send("activate", "lock_rim", { activate = false })
      msg_send("activate", "chest", { activate = false })
      msg_send("activate", "chest_open", { activate = true })
      msg_send("activate", "crossing_chart", { activate = true })
      msg_send("activate", "compass_get", { activate = true })
      description("shop_chest_opened")
    end,
  },
  -- The second page of the captain's diary, in the open chest: read, it goes into the diary.
  parts.diary_page({
    name = "crossing_chart",
    active = false,
    tooltip_str_id = "page_tip",
    file = "scenes/shop/page.png",
    x = 846,
    y = 290,
    note_text_str_id = "shop_page_text",
    says = "page_read",
    page = "page_crossing_chart",
    -- It tells how the wheel holds a course.
    tells = { "set_course" },
  }),
  {
    -- The ship's compass, the part the binnacle on deck is missing.
    kind = "get",
    name = "compass_get",
    active = false,
    item_obj = "compass",
    regetable = false,
    string_str_id = "shop_compass_get",
    tooltip_str_id = "shop_compass_tip",
    pointer_id = 3,
    sprites = { { filename = "scenes/shop/compass.png", x_rational = 912, y_rational = 292 } },
  },
}

-- Whether the chest's lock is up.
function shop_lock_up()
  return msg_send("active?", "chest_lock") == "true"
end

-- Shows or hides the chest's lock; its first showing says how it is worked.
function shop_show_lock(show)
  msg_send("activate", "lock_panel", { activate = show })
  msg_send("activate", "lock_rim", { activate = show })
  msg_send("activate", "chest_lock", { activate = show })
  if show and not lv_g.lock_explained then
    lv_g.lock_explained = true
    description("shop_lock_how")
  end
  shop_arm_skip()
end

-- The skip button is out while a puzzle of the shop is on the screen and unsolved: the lock
-- while it is up, else the torn chart. A puzzle solved puts its skip away.
function shop_arm_skip()
  if (shop_lock_up() and not lv_g.chest_open) or not lv.chart_solved then
    skip_set_w_table({ f = "shop_skip", t = 45 })
  else
    skip_unset()
  end
end

-- The chart is whole: the player rolls it up and takes it, once.
function shop_chart_whole()
  if lv.chart_solved then return end
  lv.chart_solved = true
  description("shop_chart_done")
  get_item("sea_chart", frame_x + 3 * piece_w / 2, frame_y + piece_h)
  -- The chart's skip goes; the lock keeps one while it is up.
  skip_unset()
  shop_arm_skip()
end

-- The skip button solves the puzzle the player is looking at: the lock while it is up, else
-- the torn chart (every piece laid in its place).
function shop_skip()
  if shop_lock_up() and not lv_g.chest_open then
    msg_send("skip_coded", "chest_lock")
  elseif not lv.chart_solved then
    for k, p in ipairs(pieces()) do
      p.x, p.y = home(k)
      p.placed = true
    end
    carried = nil
    shop_chart_whole()
  end
end
-- The name a game saved before kept for the shop's skip.
shop_skip_lock = shop_skip

level.on_enter_fnc = function()
  add_drag_on("chart")
  shop_arm_skip()
end
