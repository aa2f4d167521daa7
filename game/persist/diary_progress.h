#pragma once

// The diary: its content as the global tables `areas` and `chapters` of "settings.lua" define
// it (areas on the diary's map, each listing the chapters that happen there; chapters with the
// notes that can be collected in them) and the current player's progress through it (chapters,
// areas, collected notes and add-ons enabled so far, the current chapter and area).
//
// The progress is kept per player as six user texts of the profile ("chapters",
// "current_chapter", "areas", "current_area", "annotations", "addons"), each list written as its
// items followed by "|"; it is no part of a saved game. Every stored change reaches the profile
// when it happens; reload_user_data reads it back when the player changes.
//
// A name that is empty or holds the separator is ignored with a log line (it would break the
// stored list). The object registers the Lua functions enable_area, enable_note, is_area_enabled,
// get_current_area and enable_addon, bound to itself, and sets them to nil when it goes (only
// those still its own). The one object the program creates is reachable through instance().

#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "core/script/luaowner.h"
#include "core/base/str.h"


struct diary_area_def {
  QM50::str name;
  float x = 0.0f, y = 0.0f;
  // Picture of the map's picture note, relative to "windows/diary/".
  QM50::str picture;
  // "sunny", "storm", "thunder"; anything else is clear.
  QM50::str weather;
  // Enabled for every player, never stored.
  bool permanent = false;
  std::vector<QM50::str> chapters;
};

struct diary_note_def {
  QM50::str name;
  QM50::str image;
  float x = 0.0f, y = 0.0f;
  QM50::str text_id;
  // Radians.
  float rotation = 0.0f;
};

struct diary_chapter_def {
  QM50::str name;
  std::vector<diary_note_def> notes;
};

// An enabled chapter and the names of its notes collected so far, in collecting order.
struct diary_user_chapter {
  QM50::str name;
  std::vector<QM50::str> notes;
};

class diary_progress : public QM50::TLuaOwner {
 public:
  // The newest diary becomes the instance; it stops being one when destroyed. Registers the
  // Lua functions in the game's Lua state (game_lua_state()).
  diary_progress();
  diary_progress(const diary_progress&) = delete;
  diary_progress& operator=(const diary_progress&) = delete;
  ~diary_progress();

  // Reads the definition from the Lua state, then the player's progress. A missing or malformed
  // table is logged and gives no areas or chapters.
  void init();
  // Empties the progress, then restores the current player's from the profile: areas
  // (permanent ones first), chapters, notes, add-ons. Nothing is written back.
  void reload_user_data();

  // A chapter not enabled yet is appended (and stored) and its area enabled; in every case the
  // chapter, and its area when one lists it, become current (stored when store is set).
  void enable_chapter(const QM50::str& name, bool store);
  // Appended (and stored) when not enabled yet; names are not checked against the definition.
  void enable_area(const QM50::str& name, bool store);
  // Collected into its chapter only when that chapter is enabled; otherwise ignored.
  void enable_note(const QM50::str& name, bool store);
  // Appended and stored when not enabled yet.
  void enable_addon(const QM50::str& name);
  // The current area becomes name and is stored as the user text "current_area".
  void set_current_area(const QM50::str& name);

  bool is_area_enabled(const QM50::str& name) const;
  bool has_chapter(const QM50::str& name) const;
  // Whether the note has been collected into its (enabled) chapter.
  bool note_enabled(const QM50::str& name) const;
  // Index of the area definition of that name; -1 when none.
  int area_index(const QM50::str& name) const;
  // The first chapter definition with a note of that name; empty when none.
  QM50::str chapter_of_note(const QM50::str& note) const;
  // The first area definition listing the chapter; empty when none.
  QM50::str area_of_chapter(const QM50::str& chapter) const;
  // The chapter definition of that name; null when none.
  const diary_chapter_def* chapter_definition(const QM50::str& name) const;

  const std::vector<diary_area_def>& area_definitions() const { return mAreas; }
  const std::vector<diary_chapter_def>& chapter_definitions() const { return mChapterDefs; }
  const std::vector<QM50::str>& enabled_areas() const { return mEnabledAreas; }
  const std::vector<diary_user_chapter>& enabled_chapters() const { return mEnabledChapters; }
  const std::vector<QM50::str>& enabled_addons() const { return mAddons; }
  // Empty when none.
  const QM50::str& current_area() const { return mCurrentArea; }
  const QM50::str& current_chapter() const { return mCurrentChapter; }

  static diary_progress* instance();

  // The separator of the stored lists.
  static constexpr char kSeparator = '|';
  // The pieces of a stored list, in order, up to the first empty one.
  static std::vector<QM50::str> split_stored(const QM50::str& text);

 private:
  void load_areas();
  void load_chapters();
  void load_annotations();
  void load_addons();
  // Appends name and the separator to the user text key.
  static void append_stored(const char* key, const QM50::str& name);
  static void store_text(const char* key, const QM50::str& text);
  static QM50::str stored_text(const char* key);

  // Appends to the lists below and their look-up sets together.
  void add_enabled_area(const QM50::str& name);

  std::vector<diary_area_def> mAreas;
  std::vector<diary_chapter_def> mChapterDefs;
  std::vector<QM50::str> mEnabledAreas;
  QM50::str mCurrentArea;
  std::vector<diary_user_chapter> mEnabledChapters;
  QM50::str mCurrentChapter;
  std::vector<QM50::str> mAddons;
  // The names of the lists above, looked up by name (a stored list may be long): the enabled
  // areas, the index of each enabled chapter, the collected notes and the add-ons.
  std::unordered_set<QM50::str> mEnabledAreaSet;
  std::unordered_map<QM50::str, size_t> mChapterIndex;
  std::unordered_set<QM50::str> mCollectedNotes;
  std::unordered_set<QM50::str> mAddonSet;
};
