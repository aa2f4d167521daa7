#include "base/game_host.h"

#include "core/base/debuglog.h"
#include "core/script/script.h"

using namespace QM50;

namespace {
TPlatform* gPlatform = nullptr;
}  // namespace

void set_game_platform(TPlatform* platform) { gPlatform = platform; }
TPlatform* game_platform() { return gPlatform; }

bool game_run_script(const str& name) {
  game_log(str("running ") + name);
  TScript* script = game_script();
  return script && script->DoFile(name);
}

void game_log(const str& text) { DebugLog(str("Game: ") + text); }
