#pragma once

// The current player's progress in the diary. So far it holds the areas of the diary's map, as
// the global table `areas` of "settings.lua" defines them, and the player's current area, kept
// as the user text "current_area" of the player's profile. The one object the program creates
// is reachable through diary_progress::instance().

#include <vector>

#include "core/base/str.h"

struct lua_State;

struct diary_area_def {
  QM50::str name;
  float x = 0.0f, y = 0.0f;
  QM50::str picture;
  QM50::str weather;
  bool permanent = false;
  std::vector<QM50::str> chapters;
};

class diary_progress {
 public:
  // The newest diary becomes the instance; it stops being one when destroyed.
  diary_progress();
  diary_progress(const diary_progress&) = delete;
  diary_progress& operator=(const diary_progress&) = delete;
  ~diary_progress();

  // Reads the definition from the game's Lua state (or L), then the player's progress. A
  // missing or malformed `areas` table is logged and gives no areas.
  void init(lua_State* L = nullptr);
  // The current player's progress from the profile: the current area.
  void reload_user_data();

  const std::vector<diary_area_def>& area_definitions() const { return mAreas; }
  // Index of the area definition of that name; -1 when none.
  int area_index(const QM50::str& name) const;
  // Empty when none.
  const QM50::str& current_area() const { return mCurrentArea; }
  // The current area becomes name and is stored as the user text "current_area".
  void set_current_area(const QM50::str& name);

  static diary_progress* instance();

  // The notes the player has read and collected, by name (a collected note is entered once).
  // store: also kept in the player's profile. (The chapters that own the notes come with the
  // diary's journal; until then every note is taken.)
  void enable_note(const QM50::str& name, bool store);
  bool note_enabled(const QM50::str& name) const;
  const std::vector<QM50::str>& notes() const { return mNotes; }

 private:
  std::vector<diary_area_def> mAreas;
  QM50::str mCurrentArea;
  std::vector<QM50::str> mNotes;
};
