-- The particle script language: expression values built by Lua operators on particle members,
-- statements compiled into the init and animation streams, value constructors, blend modes,
-- an emission-rate generator and a timeout. Run once in every new particle script state.

kBlendNormal = 0
kBlendOpaque = 1
kBlendAdditiveAlpha = 2
kBlendSubtractive = 3
kBlendMultiplicative = 4
kBlendMode = "blendmode"

ValueMT = {}

function CreateValue(name, args)
  return setmetatable({cmd = name, params = args}, ValueMT)
end

local function Operators(mt)
  mt.__lt = function(...) return CreateValue("lt", {...}) end
  mt.__le = function(...) return CreateValue("le", {...}) end
  mt.__add = function(...) return CreateValue("add", {...}) end
  mt.__sub = function(...) return CreateValue("sub", {...}) end
  mt.__div = function(...) return CreateValue("div", {...}) end
  mt.__mul = function(...) return CreateValue("mul", {...}) end
  -- Lua hands unary minus its operand twice: only the first is the operand.
  mt.__unm = function(a) return CreateValue("unm", {a}) end
end

Operators(ValueMT)
ValueMT.__index = function(value, key)
  if type(key) == "number" then
    return CreateValue("vindex", {value, key})
  end
  return ValueMT[key]
end

ParticleMemberMT = ParticleMemberMT or {}
Operators(ParticleMemberMT)
ParticleMemberMT.__index = function(member, key)
  if type(key) == "number" then
    local offset, width = GetParticleMemberParts(member)
    return CreateValue("index", {offset, key})
  end
  return ParticleMemberMT[key]
end

function ParticleMemberMT.Init(member, value)
  local offset, width = GetParticleMemberParts(member)
  CompileParameters({CreateValue("assign", {value, offset, width})})
  AccumulateInitStream()
end

function ParticleMemberMT.Anim(member, value)
  local offset, width = GetParticleMemberParts(member)
  CompileParameters({CreateValue("assign", {value, offset, width})})
  AccumulateAnimStream()
end

function fGreater(a, b)
  return fLess(b, a)
end

function fGreaterEqual(a, b)
  return fLessEqual(b, a)
end

function Init(statement)
  CompileParameters({statement})
  AccumulateInitStream()
end

function Anim(statement)
  CompileParameters({statement})
  AccumulateAnimStream()
end

function CompileParameters(t)
  local widths = {}
  for i = 1, #t do
    widths[i] = CompileParam(t[i])
  end
  return widths
end

function Spawn(num)
  CreateParticles(num)
  Create()
end

function Value(x)
  return setmetatable({x}, ValueMT)
end

function Vec2(x, y)
  return setmetatable({x, y}, ValueMT)
end

function Vec3(x, y, z)
  return setmetatable({x, y, z}, ValueMT)
end

function Color(r, g, b, a)
  return setmetatable({r, g, b, a}, ValueMT)
end

function SetBlendMode(mode)
  SetRendererOption1(kBlendMode, mode)
end

-- The globals of the script being loaded: its own where systems share the state
-- (_PARTICLE_ENV), else the state's.
local function ScriptGlobals()
  return _PARTICLE_ENV or _G
end

-- A function of (particles per second, elapsed milliseconds) giving a whole number of
-- particles per call that averages the rate, carrying the remainder.
function NewParticleGenerator()
  local accumulator = 0
  local function ParticlesPerSecond(pps, ms)
    -- A rate of zero (or less) emits nothing and keeps the accumulator a number.
    if not (pps > 0) then
      return 0
    end
    accumulator = accumulator + ms
    local n = math.floor(accumulator / 1000 * pps)
    accumulator = accumulator - math.floor(n * 1000 / pps)
    return n
  end
  ScriptGlobals().ParticlesPerSecond = ParticlesPerSecond
  return ParticlesPerSecond
end

-- A function of the elapsed seconds that turns true on the call after the one that took the
-- remaining time below zero.
function NewTimeout(seconds)
  local remaining = seconds
  return function(dt)
    if remaining < 0 then
      return true
    end
    remaining = remaining - dt
    return false
  end
end

function SetTexture(texture)
  _SetTexture(texture)
end

function RequireVelocity()
  local globals = ScriptGlobals()
  if not globals.pVelocity then
    globals.pVelocity = Allocate(2)
  end
end

function SetUpGravity(accel)
  RequireVelocity()
  local velocity = ScriptGlobals().pVelocity
  velocity:Anim(velocity + fTimeScale(Vec2(0, accel)))
end

function Update()
end

function GUI_Slider(default)
  return default
end

function GUI_Texture(default)
  return default
end

function GUI_Select(default)
  return default
end

function GUI_PickTexture(default)
  return default
end

function GUI_ColorPick(r, g, b, a)
  return r, g, b, a
end

function GUI_Graph(t)
  return t
end
