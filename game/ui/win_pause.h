#pragma once

// The base of every window that stops the game while it is open: once its children exist it
// finds the game window, hides the game's pointer, pauses the board one level (a running drag
// is dropped first, the sounds are paused) and shows the system pointer; when it goes it
// resumes that one level. Without a game window nothing is paused; the system pointer still
// shows.

#include "ui/win_base_fx.h"

class board_services;

class win_pause : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_pause(); }
  static QM50::TWindowClassId ClassId() { return &win_pause::Create; }
  static win_pause* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<win_pause*>(w) : nullptr; }

  ~win_pause() override;

  const char* GetClassName() const override { return "win_pause"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  void PostChildrenInit(QM50::TWindowStyle& style) override;

  // The window named "game_window" found at PostChildrenInit; null when there was none.
  QM50::TWindow* game_window() const { return mGameWindow; }
  // True while this window holds one pause level of the board.
  bool holds_pause() const { return mPaused; }

 protected:
  // The board of the game window, while both live; null otherwise.
  board_services* game_board() const;

 private:
  QM50::TWindow* mGameWindow = nullptr;
  bool mPaused = false;
};
