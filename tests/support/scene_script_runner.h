#pragma once

// Scene files load the shared scene parts with script_execute("scenes/scene_parts.lua"). In the
// game the board binds "script_execute" to run_script_file: the name is resolved through the
// game's search folders and the file runs in the game script. Fixtures that run scene files
// without a board bind the same function.

#include "base/game_utils.h"
#include "core/base/str.h"
#include "core/script/scriptbinding.h"

struct lua_State;

namespace scene_test {

// The board's "script_execute": runs the file, returns nothing.
inline void run_scene_script(QM50::str name) { run_script_file(name); }

inline void bind_script_execute(lua_State* L) { QM50::LuaRegisterFunction(L, "script_execute", &run_scene_script); }

}  // namespace scene_test
