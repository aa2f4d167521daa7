#include "base/game_flags.h"

namespace {
bool gCheatMode = false;
bool gHard = false;
}  // namespace

bool is_cheat_mode() { return gCheatMode; }
void set_cheat_mode(bool cheat) { gCheatMode = cheat; }
bool is_hard() { return gHard; }
void set_hard(bool hard) { gHard = hard; }
bool is_flash_playing() { return false; }
