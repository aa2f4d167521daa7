/*
 * Holds the one dispenser pointer that the game's windows share.
 */
#include "ui/win_fx_dispenser.h"

namespace {
win_fx_dispenser* gDispenser = nullptr;
}

win_fx_dispenser* game_win_effects() { return gDispenser; }
void set_game_win_effects(win_fx_dispenser* dispenser) { gDispenser = dispenser; }
