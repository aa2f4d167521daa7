#pragma once

// Which programme plays in which scene: "scenes/music_map.lua" defines the table `music_map`,
// keyed by scene group (or "default"); a group's table names a programme per scene and a `def`
// scene whose programme serves the scenes without one. Loaded per group as the player moves.

#include <cstdint>
#include <map>
#include <vector>

#include "core/base/str.h"

class music_manager;

class music_map {
 public:
  // The map is read from the game's Lua state (game_lua_state()).
  explicit music_map(music_manager& manager);
  ~music_map();
  music_map(const music_map&) = delete;
  music_map& operator=(const music_map&) = delete;

  // Runs "scenes/music_map.lua" (when a script host runs it) and keeps the table `music_map`.
  void load();
  // Keeps the table `music_map` as it stands in the script now; logs each entry that cannot
  // play as meant (check_table).
  void take_table();
  // Logs, once per entry, with the file and the entry: a group or programme of the wrong type,
  // an entry that neither loads a song nor jumps, a jump of 0, a programme of jumps only, a
  // `def` or "default" that names nothing. Returns the number of entries logged.
  int check_table(int index);
  // Loads the group's programmes unless that group is loaded already.
  void on_scene(const QM50::str& group);
  // A programme per scene field of the group table (at the stack index).
  void load_programme(int index);
  // Selects and starts the scene's programme (or the default one) when it changes.
  void enter_scene(const QM50::str& scene, bool immediate);
  // Removes the programmes of the loaded group and forgets the group: entering it again loads
  // them anew.
  void scene_deleted();

  int32_t get_current_id() const { return mCurrentId; }
  int32_t get_default_id() const { return mDefaultId; }
  const QM50::str& get_group_key() const { return mGroupKey; }
  const std::map<QM50::str, int32_t>& scene_map() const { return mSceneMap; }

 private:
  music_manager& mManager;
  std::map<QM50::str, int32_t> mSceneMap;
  // Programmes of a group left while one of them still played (fading out); freed at the next
  // load.
  std::vector<int32_t> mRetired;
  QM50::str mGroupKey;
  int32_t mCurrentId = -1;
  int32_t mDefaultId = -1;
};
