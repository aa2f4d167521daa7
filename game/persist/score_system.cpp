#include "persist/score_system.h"

namespace {
score_system* gScores = nullptr;
}

score_system* game_scores() { return gScores; }
void set_game_scores(score_system* scores) { gScores = scores; }
