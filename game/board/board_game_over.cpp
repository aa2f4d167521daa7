// The end of a finished game: the game-over save and the board's new_game.

#include "board/board.h"
#include "core/base/debuglog.h"
#include "core/sound/soundmanager.h"
#include "core/window/windowmanager.h"
#include "persist/pers_files.h"

void board_game_over_task::run() {
  if (!mBoard) return;
  // close_requested is read only after new_game returns, so a request that comes up while new_game
  // runs is honoured too.
  mBoard->new_game();
  if (mBoard->close_requested()) mBoard->end_after_game_over();
}

void board::run_game_over_job() {
  if (mPers.is_saving() || mPers.is_loading()) {
    QM50::DebugLog("board::run_game_over_job: a save or load job runs; game_over is ignored");
    return;
  }
  mInventory.finish_flights();
  mPers.start_save(&mGameOverTask, false);
}

void board::discard_saved_game() {
  // A missing back end skips only clear_all; the files are deleted and the saved flag is cleared
  // all the same.
  if (pers_io* io = mPers.back_end()) io->clear_all();
  pers_delete_user_files(mPers.user_file_prefix() + mPers.game_prefix());
  mPers.clear_saved_flag();
  mPers.has_saved_data();
}

void board::new_game() {
  // Runs before the manager checks, so the saved game is dropped even when there is no sound or
  // window manager.
  discard_saved_game();
  if (QM50::TSoundManager* sounds = QM50::TSoundManager::Instance())
    for (int group = 0; group < 3; ++group) sounds->StopGroup(group);
  if (QM50::TWindowManager* windows = QM50::TWindowManager::Instance()) windows->DoPopModal("game");
}
