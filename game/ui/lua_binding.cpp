/*
 * Forwards the ownership test and the release of a bound global to the engine, using the game's
 * Lua state.
 */
#include "ui/lua_binding.h"

#include "base/game_host.h"

bool global_bound_to(const char* name, const void* self) { return QM50::LuaIsOwnedGlobal(game_lua_state(), name, self); }

void clear_bound_global(const char* name, const void* self) {
  QM50::LuaReleaseOwnedGlobal(game_lua_state(), name, self, QM50::TLuaReleased::kNil);
}
