/*
 * Ends or restarts a game by updating the player's profile, the saved-game flag, the settings and
 * the sound groups.
 */
#include "flow/t5_board.h"

#include "core/app/platform.h"
#include "core/sound/soundmanager.h"
#include "flow/game_globals.h"
#include "persist/t5_profiles.h"

void t5_board::register_object_kinds() {
  board_2d::register_object_kinds();
  mGameFinished = false;
}

void t5_board::end_game() {
  // The host page's context goes back into the player's profile until the next game.
  if (profiles* store = game_profiles()) store->set_user_str("ks_context", QM50::TPlatform::GetSetting("ks_context", ""));
  // Comes after the copy above, because clearing first would lose the context.
  QM50::TPlatform::SetSetting("ks_context", "");
  QM50::TSoundManager* sounds = QM50::TSoundManager::Instance();
  if (!sounds) return;
  if (mGameFinished) {
    sounds->StopGroup(0);
    sounds->StopGroup(2);
  } else {
    for (int group = 0; group < 3; ++group) sounds->StopGroup(group);
  }
}

void t5_board::restart_gameplay() {
  // With no store, or one of another type, the cast gives null and only the saved flag is cleared.
  if (auto* store = dynamic_cast<t5_profiles*>(game_profiles())) store->reset_user_progress();
  persistence().clear_saved_flag();
}
