#include "ui/win_pause.h"

#include "board/board_services.h"
#include "board/cursor_manager.h"
#include "core/app/platform.h"
#include "core/window/windowmanager.h"

win_pause::~win_pause() {
  // The board is looked up again: a board that has gone meanwhile is not touched.
  if (mPaused)
    if (board_services* b = game_board()) b->resume();
}

void win_pause::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  mGameWindow = nullptr;
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  QM50::TWindow* root = windows ? windows->GetRootWindow() : nullptr;
  if (root) mGameWindow = root->FindChildWindow("game_window", -1);
  if (board_services* b = game_board(); b && !mPaused) {
    // The drag is cancelled first: leaving the dragging state selects the system pointer, and
    // the game's pointer stays hidden while the window is open.
    b->pause_for_window();
    if (tirel_cursor* cursor = game_cursor()) cursor->hide(true);
    mPaused = true;
  }
  if (QM50::TPlatform* platform = QM50::TPlatform::Instance()) platform->ShowCursor(true);
}

board_services* win_pause::game_board() const { return board_services::for_window(mGameWindow); }
