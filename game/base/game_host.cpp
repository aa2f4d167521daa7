/*
 * Logs each script's name before running it, so the line exists even when no host is set.
 */
#include "base/game_host.h"

#include "core/base/debuglog.h"
#include "core/script/script.h"

using namespace QM50;

bool game_run_script(const str& name) {
  game_log(str("running ") + name);
  TScript* script = game_script();
  return script && script->DoFile(name);
}

void game_log(const str& text) { DebugLog(str("Game: ") + text); }
