#include "base/game_flags.h"

#include "base/game_script.h"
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
  // The game's script is the window script, which plays the movies.
  auto* script = dynamic_cast<QM50::TWindowScript*>(game_script());
  return script && script->IsMoviePlaying();
}
