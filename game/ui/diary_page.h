#pragma once

// What every page of the diary does over a running game while it is open: it finds the game
// window ("game_window") and, while that window runs a board, hides the game's pointer and
// pauses the board one level (the journal also stops the voices); it shows the system pointer
// in every case, and resumes the board when it goes. Without a game window the steps that need
// the board are left out.

#include <cstdint>

#include "core/base/str.h"

namespace QM50 {
class TWindow;
}
class board_services;
class ent_texture;

// Loads the image into the entity when the file is there; otherwise the entity is left empty
// and the page logs the missing file (texture_get would end the program).
void load_page_image(ent_texture& e, const QM50::str& file, const char* page);

class diary_page_hold {
 public:
  diary_page_hold() = default;
  diary_page_hold(const diary_page_hold&) = delete;
  diary_page_hold& operator=(const diary_page_hold&) = delete;
  ~diary_page_hold() { release(); }

  void take(bool stop_voices);
  // Resumes the board when this hold paused it and the board still lives.
  void release();

  QM50::TWindow* game_window() const { return mGameWindow; }
  // The game window's board while both live; null otherwise.
  board_services* game_board() const;
  bool holds_pause() const { return mPaused; }
  // The board's powers: whether none is owned yet. False without a board (nothing is hidden).
  bool no_stats_yet() const;
  // The board's count of jewel pieces (its mana pool) and the completion of its progress tasks;
  // 0 without a board.
  int32_t pieces_collected() const;
  int32_t completion_percent() const;

 private:
  QM50::TWindow* mGameWindow = nullptr;
  bool mPaused = false;
};
