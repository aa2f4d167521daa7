#pragma once

// The current player's progress in the diary: areas, chapters, notes and add-ons.

class diary_progress {
 public:
  // Reads the diary's tables and the player's state.
  void init() {}
};
