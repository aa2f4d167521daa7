#include "board/game_manager.h"

#include "board/board.h"

game_manager::~game_manager() {
  if (mBoard) mBoard->detach_manager(this);
}

void game_manager::attach(board* b) {
  if (mBoard) mBoard->detach_manager(this);
  mBoard = b;
  if (b) b->attach_manager(this);
}
