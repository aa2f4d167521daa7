#include "base/game_flags.h"

#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"

namespace {
bool gCheatMode = false;
bool gHard = false;
}  // namespace

bool is_cheat_mode() { return gCheatMode; }
void set_cheat_mode(bool cheat) { gCheatMode = cheat; }
bool is_hard() { return gHard; }
void set_hard(bool hard) { gHard = hard; }
bool is_flash_playing() {
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  auto* script = windows ? dynamic_cast<QM50::TWindowScript*>(windows->GetScript()) : nullptr;
  return script && script->IsMoviePlaying();
}
