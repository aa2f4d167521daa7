/*
 * Keeps a running board paused while a diary page is open and reads the figures that page shows.
 * take() stores the game window, and each later step looks up that window's board anew, so no
 * board pointer is kept between calls. mPaused records the single pause level this hold owes,
 * which lets release() run twice, or without a take(), and do nothing.
 */
#include "ui/diary_page.h"

#include "base/path_helper.h"
#include "board/board_services.h"
#include "board/cursor_manager.h"
#include "board/game_manager.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/sound/soundmanager.h"
#include "core/window/windowmanager.h"
#include "entities/ent_texture.h"
#include "stats/progress_manager.h"
#include "stats/stat_tirel5.h"

void load_page_image(ent_texture& e, const QM50::str& file, const char* page) {
  // An empty name skips the resolver and counts as missing. The existence check uses the resolved
  // path, while load gets the name as it was given.
  const QM50::str resolved = file.IsEmpty() ? file : get_path_helper().resolve(file);
  if (resolved.NotEmpty() && QM50::FileExists(resolved)) {
    e.load(file);
    return;
  }
  e.set_texture(nullptr);
  QM50::DebugLog(QM50::str::Format("%s: the image '%s' is missing; it is not shown", page, file.c_str()));
}

namespace {

// Gives the first manager in the board's order that is a T or derives from it. The result is null
// without a board or a match, so callers test it.
template <typename T>
T* find_manager(board_services* b) {
  if (!b) return nullptr;
  for (game_manager* m : b->managers())
    if (T* found = dynamic_cast<T*>(m)) return found;
  return nullptr;
}

}  // namespace

void diary_page_hold::take(bool stop_voices) {
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  QM50::TWindow* root = windows ? windows->GetRootWindow() : nullptr;
  mGameWindow = root ? root->FindChildWindow("game_window", -1) : nullptr;
  if (board_services* b = game_board()) {
    if (stop_voices)
      if (QM50::TSoundManager* sounds = QM50::TSoundManager::Instance()) sounds->StopGroup(2);
    // The pause first: leaving a drag selects the system pointer, and the game's pointer stays
    // hidden while the page is open.
    if (!mPaused) {
      // The guard keeps a second take() from adding a pause level that release(), which resumes
      // once, would not give back.
      b->pause_for_window();
      mPaused = true;
    }
    if (tirel_cursor* cursor = game_cursor()) cursor->hide(true);
  }
  if (QM50::TPlatform* platform = QM50::TPlatform::Instance()) platform->ShowCursor(true);
}

void diary_page_hold::release() {
  // The board is looked up again: a board that has gone meanwhile is not touched.
  if (mPaused)
    if (board_services* b = game_board()) b->resume();
  // Cleared even when the board has gone, so the destructor's release() after an explicit one does
  // not resume again.
  mPaused = false;
}

board_services* diary_page_hold::game_board() const { return board_services::for_window(mGameWindow); }

bool diary_page_hold::no_stats_yet() const {
  const stat_manager* stats = find_manager<stat_tirel5>(game_board());
  return stats && stats->acquisition_order().empty();
}

int32_t diary_page_hold::pieces_collected() const {
  const stat_manager* stats = find_manager<stat_tirel5>(game_board());
  return stats ? stats->mana_pool() : 0;
}

int32_t diary_page_hold::completion_percent() const {
  const progress_manager* progress = find_manager<progress_manager>(game_board());
  return progress ? progress->completion_percent() : 0;
}
