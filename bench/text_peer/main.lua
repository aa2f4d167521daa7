-- The engine peer of bench_text_peer: one frame's text work drawn again and again, each frame
-- presented and finished, then one line on standard output with the work done and its cost.
--   love <this folder> print <text file> <frames> <settling frames>
--     the file's text in the peer's own font at 18 pixels, wrapped at 600 pixels, at (20, 20)
--   love <this folder> spans <spans file> <frames> <settling frames>
--     the file's batches of spans, each span a one-pixel-high rectangle of its colour, one
--     mesh draw per batch (file: int32 batches; per batch int32 spans, then four vertices a
--     span of float x, float y and red, green, blue, alpha bytes)
local ffi = require("ffi")
local utf8 = require("utf8")
ffi.cdef [[
typedef struct { long tv_sec; long tv_nsec; } peer_timespec;
int clock_gettime(int clock, peer_timespec* t);
void glFinish(void);
]]
local gl = ffi.load("libGL.so.1")

local kMonotonic, kProcess, kThread = 1, 2, 3
local function seconds(clock)
  local t = ffi.new("peer_timespec")
  ffi.C.clock_gettime(clock, t)
  return tonumber(t.tv_sec) + tonumber(t.tv_nsec) / 1e9
end

local function readFile(path)
  local f = assert(io.open(path, "rb"))
  local data = f:read("*a")
  f:close()
  return data
end

-- Returns the frame's drawing and the work it does, as a printed text.
local function printFrame(path)
  local text = readFile(path)
  local font = love.graphics.newFont(18)
  love.graphics.setFont(font)
  local _, lines = font:getWrap(text, 600)
  local glyphs = 0
  for _ in text:gmatch("[^%s\128-\191]") do glyphs = glyphs + 1 end
  local work = string.format("characters=%d glyphs=%d lines=%d", utf8.len(text), glyphs, #lines)
  return function() love.graphics.printf(text, 20, 20, 600) end, work
end

local function spansFrame(path)
  local data = readFile(path)
  local bytes = ffi.cast("const uint8_t*", data)
  local function int32(at) return ffi.cast("const int32_t*", bytes + at)[0] end
  local batches, at, largest, total = int32(0), 4, 0, 0
  local blocks = {}
  for b = 1, batches do
    local spans = int32(at)
    at = at + 4
    local block = love.data.newByteData(spans * 4 * 12)
    ffi.copy(block:getFFIPointer(), bytes + at, spans * 4 * 12)
    at = at + spans * 4 * 12
    blocks[b] = { block = block, spans = spans }
    largest = math.max(largest, spans)
    total = total + spans
  end
  local format = { { "VertexPosition", "float", 2 }, { "VertexColor", "byte", 4 } }
  local mesh = love.graphics.newMesh(format, largest * 4, "triangles", "stream")
  local map = {}
  for s = 0, largest - 1 do
    local v = s * 4
    for _, k in ipairs({ 1, 2, 3, 1, 3, 4 }) do map[#map + 1] = v + k end
  end
  mesh:setVertexMap(map)
  local work = string.format("spans=%d batches=%d", total, batches)
  return function()
    for b = 1, batches do
      local block = blocks[b]
      mesh:setVertices(block.block, 1)
      mesh:setDrawRange(1, block.spans * 6)
      love.graphics.draw(mesh)
    end
  end, work
end

function love.run()
  local args = love.arg.parseGameArguments(arg)
  local mode, path = args[1], args[2]
  local frames, settling = tonumber(args[3]) or 200, tonumber(args[4]) or 30
  local draw, work
  if mode == "print" then draw, work = printFrame(path) else draw, work = spansFrame(path) end
  local done, draws = 0, 0
  local wall, cpu, main
  return function()
    love.event.pump()
    for name in love.event.poll() do if name == "quit" then return 0 end end
    if done == settling then wall, cpu, main = seconds(kMonotonic), seconds(kProcess), seconds(kThread) end
    love.graphics.clear(0, 0, 0, 1)
    draw()
    draws = love.graphics.getStats().drawcalls
    love.graphics.present()
    gl.glFinish()
    done = done + 1
    if done == settling + frames then
      local ms = 1000 / frames
      io.write(string.format("peer %s: frames=%d draws=%d %s wall_ms=%.4f cpu_ms=%.4f main_ms=%.4f\n", mode, frames,
                             draws, work, (seconds(kMonotonic) - wall) * ms, (seconds(kProcess) - cpu) * ms,
                             (seconds(kThread) - main) * ms))
      io.flush()
      return 0
    end
  end
end
