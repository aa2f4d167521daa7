-- Helpers of the game's scripts.
--
-- save_tools.save_table(): with save_tools.wrapper "string", turns the global table named by
-- save_tools.tablename into Lua text that recreates that global when run, and stores the text
-- in the global named by save_tools.filename. Keys are written in a fixed order (numbers
-- ascending, then texts, then booleans) so the same table always gives the same text; values
-- that text cannot carry (functions, threads, userdata) and tables met a second time on the
-- same path are left out.

save_tools = save_tools or {}

local keywords = {}
for word in string.gmatch("and break do else elseif end false for function if in local nil not or " ..
                          "repeat return then true until while", "%a+") do
  keywords[word] = true
end

local function is_name(key)
  return type(key) == "string" and string.match(key, "^[%a_][%w_]*$") ~= nil and not keywords[key]
end

-- The scripts have no math library: infinity and whole numbers are told apart by arithmetic.
local infinity = 1 / 0

local function number_text(n)
  if n ~= n then return "0/0" end
  if n == infinity then return "1/0" end
  if n == -infinity then return "-1/0" end
  if n % 1 == 0 and n < 1e15 and n > -1e15 then return string.format("%d", n) end
  return string.format("%.17g", n)
end

local key_rank = {number = 1, string = 2, boolean = 3}

local function key_before(a, b)
  local ta, tb = type(a), type(b)
  if ta ~= tb then return key_rank[ta] < key_rank[tb] end
  if ta == "boolean" then return (not a) and b end
  return a < b
end

local value_text

local function table_text(t, depth, open)
  if open[t] then return nil end
  open[t] = true
  local keys = {}
  for k in pairs(t) do
    if key_rank[type(k)] and (type(k) ~= "number" or k == k) then keys[#keys + 1] = k end
  end
  table.sort(keys, key_before)
  local indent = string.rep("\t", depth + 1)
  local lines = {}
  for _, k in ipairs(keys) do
    local v = value_text(t[k], depth + 1, open)
    if v then
      local key
      if is_name(k) then
        key = k
      elseif type(k) == "string" then
        key = "[" .. string.format("%q", k) .. "]"
      elseif type(k) == "number" then
        key = "[" .. number_text(k) .. "]"
      else
        key = "[" .. tostring(k) .. "]"
      end
      lines[#lines + 1] = indent .. key .. " = " .. v .. ",\n"
    end
  end
  open[t] = nil
  if #lines == 0 then return "{}" end
  return "{\n" .. table.concat(lines) .. string.rep("\t", depth) .. "}"
end

value_text = function(v, depth, open)
  local kind = type(v)
  if kind == "number" then return number_text(v) end
  if kind == "string" then return string.format("%q", v) end
  if kind == "boolean" then return tostring(v) end
  if kind == "table" then return table_text(v, depth, open) end
  return nil
end

-- The Lua text that makes the global `name` hold `value` again.
function save_tools.table_text(name, value)
  return name .. " = " .. (value_text(value, 0, {}) or "nil") .. "\n"
end

function save_tools.save_table()
  local name = save_tools.tablename
  local target = save_tools.filename
  if save_tools.wrapper ~= "string" then
    error("save_tools.save_table: unknown wrapper " .. tostring(save_tools.wrapper))
  end
  if not is_name(name) or not is_name(target) then
    error("save_tools.save_table: bad table or target name")
  end
  _G[target] = save_tools.table_text(name, _G[name])
end
