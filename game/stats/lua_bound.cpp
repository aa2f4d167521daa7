/*
 * Picks the script's own Lua state if there is one, else game_lua_state().
 */
#include "stats/lua_bound.h"

#include "base/game_host.h"
#include "base/game_script.h"
#include "core/script/script.h"

lua_State* stats_lua() {
  if (QM50::TScript* script = game_script()) return script->GetState();
  return game_lua_state();
}
