/*
 * Keeps one pointer it does not own; the Lua state is asked of it on each call, not cached.
 */
#include "base/game_script.h"

#include "core/script/script.h"

namespace {
QM50::TScript* gGameScript = nullptr;
}

void set_game_script(QM50::TScript* script) { gGameScript = script; }

QM50::TScript* game_script() { return gGameScript; }

lua_State* game_lua_state() { return gGameScript ? gGameScript->GetState() : nullptr; }
