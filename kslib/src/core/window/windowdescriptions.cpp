#include "core/window/windowdescriptions.h"

#include <lua.hpp>

#include "core/base/debuglog.h"
#include "core/script/script.h"
#include "core/script/scripttimelimit.h"
#include "core/window/windowmanager.h"

namespace QM50 {

namespace {

// Runs the chunk (argument 1) in an environment of its own where every function of the
// window script is a stand-in: a call with a table of the wanted type (argument 2) keeps the
// table in the list (argument 3), and every call gives an entry that makes nothing. The run
// ends at the dialog's MakeDialog: what the file does after it (with the windows made) is not
// done. The list keeps what was found before a failure.
constexpr char kReader[] = R"(local chunk, wanted, found = ...
local made = {}
local function standIn(name)
  if name == "MakeDialog" then return function() error(made, 0) end end
  return function(t)
    if name == wanted and type(t) == "table" then found[#found + 1] = t end
    return function() end
  end
end
local env = setmetatable({}, { __index = function(_, key)
  local value = _G[key]
  if value == nil or (type(value) == "function" and key ~= "Color" and key ~= "FColor") then return standIn(key) end
  return value
end })
setfenv(chunk, env)
local ok, problem = pcall(chunk)
if not ok and problem ~= made then error(problem, 0) end
)";

// The Lua error on top of the stack, logged for the file.
void LogProblem(lua_State* L, const str& file) {
  const char* why = lua_tostring(L, -1);
  DebugLog(str::Format("Window descriptions of %s: %s", file, why ? why : "?"));
}

}  // namespace

std::vector<std::unique_ptr<TLuaTable>> ReadWindowDescriptions(const str& file, const str& typeName) {
  std::vector<std::unique_ptr<TLuaTable>> descriptions;
  TWindowManager* windows = TWindowManager::Instance();
  TWindowScriptLink* script = windows ? windows->GetScript() : nullptr;
  lua_State* L = script ? script->GetLuaState() : nullptr;
  if (L == nullptr) return descriptions;
  TLuaStackGuard guard(L);
  lua_newtable(L);
  const int found = lua_gettop(L);
  if (luaL_loadbuffer(L, kReader, sizeof(kReader) - 1, "=window descriptions") != 0 ||
      TScript::LoadFile(L, file.c_str()) != 0) {
    LogProblem(L, file);
    return descriptions;
  }
  lua_pushstring(L, typeName.c_str());
  lua_pushvalue(L, found);
  if (TScriptTimeLimit::Call(L, 3, 0, 0) != 0) LogProblem(L, file);
  const size_t count = lua_objlen(L, found);
  for (size_t i = 1; i <= count; ++i) {
    lua_rawgeti(L, found, int(i));
    if (lua_istable(L, -1)) {
      descriptions.push_back(std::make_unique<TLuaTable>(L));
    } else {
      lua_pop(L, 1);
    }
  }
  return descriptions;
}

}  // namespace QM50
