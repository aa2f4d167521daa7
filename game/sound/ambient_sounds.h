#pragma once

// The ambience under a scene: a looping bed per ambient group with one-shots of the scene's
// location at random moments over it (from the Lua table `ambient_map`), and a looping music
// patch per scene or scene group (from `patch_map`). Both belong to the board.

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "base/random_timer.h"
#include "core/base/str.h"

class game_sound;

// a + "_" + b: the key of an ambient group record (group, loc).
QM50::str join_with_underscore(const QM50::str& a, const QM50::str& b);

class ambient_sounds {
 public:
  struct group_record {
    std::unique_ptr<game_sound> loop;
    std::vector<std::unique_ptr<game_sound>> one_shots;
  };

  // The map is read from the game's Lua state (game_lua_state()).
  ambient_sounds();
  ~ambient_sounds();
  ambient_sounds(const ambient_sounds&) = delete;
  ambient_sounds& operator=(const ambient_sounds&) = delete;

  // Loads the group the scene's `ambient_map` entry names (while the scene loads).
  void load_map(const QM50::str& scene);
  // Loads one group record (its loop and the one-shots of the location) unless present.
  void load_group(const QM50::str& group, const QM50::str& loc);
  // Stops the current loop and starts the entered scene's; restarts the one-shot timer.
  void on_scene(const QM50::str& scene);
  // One frame: a one-shot when the timer fires.
  void update();

  const group_record* current() const { return mCurrent; }
  const std::map<QM50::str, group_record>& groups() const { return mGroups; }
  const random_timer& timer() const { return mTimer; }

 private:
  // The scene's (group, loc) from `ambient_map`; false when it has no table there.
  bool read_entry(const QM50::str& scene, QM50::str* group, QM50::str* loc) const;

  std::map<QM50::str, group_record> mGroups;
  group_record* mCurrent = nullptr;
  random_timer mTimer;
};

class patch_map {
 public:
  // group_of: the scene's group, or the scene name when it belongs to none. The map is read from
  // the game's Lua state (game_lua_state()).
  explicit patch_map(std::function<QM50::str(const QM50::str&)> group_of);
  ~patch_map();
  // Starts the scene's patch unless the same patch plays already.
  void on_scene(const QM50::str& scene);
  // Stops the patch (the game is over: nothing plays on under the menus).
  void stop();

  const QM50::str& get_patch_name() const { return mPatchName; }
  const game_sound* get_patch() const { return mPatch.get(); }

 private:
  std::function<QM50::str(const QM50::str&)> mGroupOf;
  QM50::str mPatchName;
  std::unique_ptr<game_sound> mPatch;
};
