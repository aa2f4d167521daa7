#include "flow/t5_board.h"

#include "core/sound/soundmanager.h"

void t5_board::register_object_kinds() {
  board_2d::register_object_kinds();
  mGameFinished = false;
}

void t5_board::end_game() {
  QM50::TSoundManager* sounds = QM50::TSoundManager::Instance();
  if (!sounds) return;
  if (mGameFinished) {
    sounds->StopGroup(0);
    sounds->StopGroup(2);
  } else {
    for (int group = 0; group < 3; ++group) sounds->StopGroup(group);
  }
}
