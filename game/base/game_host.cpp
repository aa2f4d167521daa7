#include "base/game_host.h"

#include <lua.hpp>

#include "core/base/debuglog.h"
#include "core/script/script.h"

using namespace QM50;

namespace {
TPlatform* gPlatform = nullptr;
TScript* gScript = nullptr;
}  // namespace

void set_game_platform(TPlatform* platform) { gPlatform = platform; }
TPlatform* game_platform() { return gPlatform; }
void set_game_script_host(TScript* script) { gScript = script; }
TScript* game_script_host() { return gScript; }
lua_State* game_lua_state() { return gScript ? gScript->GetState() : nullptr; }

void set_bound_global(const char* name, lua_CFunction fn, std::nullptr_t) {
  QM50::LuaSetOwnedGlobal(game_lua_state(), name, fn, nullptr, {});
}

bool game_run_script(const str& name) {
  game_log(str("running ") + name);
  return gScript && gScript->DoFile(name);
}

void game_log(const str& text) { DebugLog(str("Game: ") + text); }
