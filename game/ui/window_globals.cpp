/*
 * Reaches the window script's Lua state through the window manager, stopping at a missing link.
 */
#include "ui/window_globals.h"

#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"

lua_State* window_lua() {
  QM50::TWindowManager* wm = QM50::TWindowManager::Instance();
  QM50::TWindowScriptLink* script = wm ? wm->GetScript() : nullptr;
  return script ? script->GetLuaState() : nullptr;
}
