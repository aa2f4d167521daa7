#include "base/game_script.h"

namespace {
QM50::TScript* gGameScript = nullptr;
}

void set_game_script(QM50::TScript* script) { gGameScript = script; }

QM50::TScript* game_script() { return gGameScript; }
