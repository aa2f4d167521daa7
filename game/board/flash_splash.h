#pragma once

// The board's cut-scene player behind the script function "play_flash": a request is played
// full screen at the board's next update through the window script's splash display. A
// player's first showing of a cut-scene cannot be skipped; once it is in the player's list of
// viewed files ("viewed_files": every name shown, each preceded by "|"), later showings can be.
// In cheat mode a script number "skip_animations_numeric" other than 0 switches cut-scenes off.

#include "core/base/str.h"

class flash_splash {
 public:
  flash_splash();

  void request(QM50::str file);
  void update();
  static bool was_viewed(const QM50::str& file);
  static void mark_viewed(const QM50::str& file);

  const QM50::str& queued() const { return mName; }
  bool skips() const { return mSkip; }

 private:
  QM50::str mName;
  bool mViewed = false;
  bool mSkip = false;
};
