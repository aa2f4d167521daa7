#pragma once

// The game's score system.

#include "persist/score_system.h"

class t5_score_system : public score_system {};
