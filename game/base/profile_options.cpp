/*
 * Defines the options record that callers share and change through its pointer.
 */
#include "base/profile_options.h"

namespace {
profile_options gOptions;
}

profile_options* game_options() { return &gOptions; }
