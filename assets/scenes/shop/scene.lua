-- The chandler's shop: shelves of jars, rope and lanterns, and on the table the harbour's sea
-- chart, torn in six. The pieces lie scattered on the left of the table; dragged into the
-- brass frame on the right, each stays where it belongs. The chart whole again, the player
-- knows the way past the reef. The jigsaw object owns the pieces' pictures; this script keeps
-- where each piece lies and decides when the chart is whole.
-- Pictures made by tools/content/make_puzzle_scenes.py.

local function no_clicks()
  return {
    { x_rational = 0, y_rational = 0 },
    { x_rational = 0, y_rational = 0 },
    { x_rational = 0, y_rational = 0 },
  }
end

-- The table's centre (the jigsaw's picture) and the frame's upper-left corner; pieces are
-- 110 x 90, three across and two down.
local table_x, table_y = 512, 560
local frame_x, frame_y = 560, 430
local piece_w, piece_h = 110, 90
-- How near its place a piece must be let go to stay there.
local snap = 40

-- Where each piece lies now (its centre), and whether it is in its place.
local pieces = {
  { x = 170, y = 620, placed = false },
  { x = 400, y = 470, placed = false },
  { x = 290, y = 630, placed = false },
  { x = 160, y = 480, placed = false },
  { x = 430, y = 640, placed = false },
  { x = 280, y = 490, placed = false },
}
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

-- The loose piece under a point (the topmost, drawn last), or nil.
local function piece_at(x, y)
  for k = #pieces, 1, -1 do
    local p = pieces[k]
    if not p.placed and abs(x - p.x) <= piece_w / 2 and abs(y - p.y) <= piece_h / 2 then return k end
  end
  return nil
end

local function all_placed()
  for _, p in ipairs(pieces) do
    if not p.placed then return false end
  end
  return true
end

level = {
  {
    kind = "sprite",
    name = "shop_background",
    active = true,
    no_shine = true,
    sprites = { { filename = "scenes/shop/background.jpg", x_rational = 512, y_rational = 384, poly = no_clicks() } },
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
      local p = pieces[carried]
      if abs(x - hx) <= snap and abs(y - hy) <= snap then
        p.x, p.y, p.placed = hx, hy, true
        if all_placed() then description("shop_chart_done") end
      else
        p.x, p.y = x, y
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
      for pass = 1, 2 do
        for k, p in ipairs(pieces) do
          if k ~= carried and p.placed == (pass == 1) then
            msg_send("print_jigsaw_piece", "chart", { piece = k, x = p.x, y = p.y, s = 1, a = 1 })
          end
        end
      end
    end,
  },
  {
    kind = "jigsaw_piece",
    name = "chart_piece",
    active = true,
  },
  {
    kind = "door",
    name = "shop_exit",
    active = true,
    scene = "square",
    tooltip_str_id = "shop_exit_tip",
    pointer_id = 5,
    sprites = { { filename = "scenes/shop/exit.png", x_rational = 160, y_rational = 44 } },
  },
  {
    -- The chandler's chest on the bottom shelf: a click shows its coded lock, another hides it.
    kind = "sprite",
    name = "chest",
    active = true,
    tooltip_str_id = "shop_chest_tip",
    pointer_id = 4,
    sprites = { { filename = "scenes/shop/chest.png", x_rational = 880, y_rational = 300 } },
    on_click_fnc = function()
      local open = msg_send("active?", "chest_lock") == "true"
      msg_send("activate", "lock_panel", { activate = not open })
      msg_send("activate", "chest_lock", { activate = not open })
    end,
  },
  {
    kind = "sprite",
    name = "chest_open",
    active = false,
    no_shine = true,
    tooltip_str_id = "shop_chest_open_tip",
    sprites = { { filename = "scenes/shop/chest_open.png", x_rational = 880, y_rational = 300 } },
  },
  {
    kind = "sprite",
    name = "lock_panel",
    active = false,
    no_shine = true,
    sprites = { { filename = "scenes/shop/lock_panel.png", x_rational = 512, y_rational = 240, poly = no_clicks() } },
  },
  {
    -- The word on the lock: click a coded letter, then the letter it stands for.
    kind = "coded",
    name = "chest_lock",
    active = false,
    conf_file = "scenes/shop/chest_lock.lua",
    -- Above the chart's table, so that the table takes none of the lock's clicks.
    x_rational = 512,
    y_rational = 240,
    dx = 600,
    dy = 300,
    color = 2631720,
    color_solution = 1586038,
    color_alphabet = 2631720,
    on_solve_fnc = function()
      lv_g.chest_open = true
      skip_unset()
      msg_send("activate", "chest_lock", { activate = false })
      msg_send("activate", "lock_panel", { activate = false })
      msg_send("activate", "chest", { activate = false })
      msg_send("activate", "chest_open", { activate = true })
      description("shop_chest_opened")
    end,
  },
}


-- The skip button opens the chest's lock while it is shut.
function shop_skip_lock()
  msg_send("skip_coded", "chest_lock")
end

level.on_enter_fnc = function()
  add_drag_on("chart")
  if not lv_g.chest_open then skip_set_w_table({ f = "shop_skip_lock", t = 45 }) end
end
