#pragma once

// The board's six save modules, registered with its persistence manager in this order: spec
// (the loaded scenes, the current one and the click-block counter), lv (the global level
// variables), scenes (each scene's saved differences, one scene per step, and the level table
// of the current scene group), sounds (the looping sounds that play), items (the inventory's
// items) and state (the board state and a pending scene change or break). Loads run in that
// order, saves in the reverse one. Every saved text runs through run_saved_text: as text, in an
// empty environment, only the one table it was saved to define taken out.

#include <functional>
#include <memory>
#include <map>
#include <set>
#include <vector>

#include "core/base/str.h"
#include "persist/pers_manager.h"

namespace QM50 {
class TLuaFunction;
}
struct lua_State;

class board;
class entity;
class game_sound;
class object;
class mod_scenes;

// The scene list's table (game prefix + "spec").
class mod_spec : public pers_mod {
 public:
  mod_spec(board* b, mod_scenes* scenes) : mBoard(b), mScenes(scenes) {}
  void reset() override;
  void release() override {}
  // When a saved game is resumed: the click-block counter, the scene list and the start scene.
  int load() override;
  int save() override;

  const QM50::str& start_scene() const { return mStartScene; }
  void set_start_scene(const QM50::str& name) { mStartScene = name; }
  // Set by the state module when a save catches a scene change: the counter is saved as 0.
  void set_zero_block() { mZeroBlock = true; }

 private:
  QM50::str global_name() const;

  board* mBoard;
  mod_scenes* mScenes;
  QM50::str mStartScene;
  bool mZeroBlock = false;
};

// The global level variables (level table name + "_g"), read once per board.
class mod_lv : public pers_mod {
 public:
  void reset() override;
  void release() override {}
  int load() override;
  int save() override;

 private:
  bool mFirstLoad = true;
};

// The loaded scenes: one scene per step, each saved as the Lua text of its "diff" table under
// game prefix + scene name, and loaded from its scene file with that difference over it. The
// level table (named by the manager's level table name) belongs to the current scene group and
// is kept under game prefix + group + "_lv"; moving to another group stores the one left.
class mod_scenes : public pers_mod {
 public:
  explicit mod_scenes(board* b) : mBoard(b) {}
  ~mod_scenes() override;
  void reset() override {}
  void release() override;
  int load() override;
  int save() override;

  // The scene became current: switches the level table to its group.
  void load_scene(const QM50::str& name);
  // The scene was deleted: its first entry leaves the scene list.
  void forget_scene(const QM50::str& name);
  // Called once when the current scene is next saved (Lua pers_set_scene_watcher); replaces an
  // earlier one of the scene. Takes the function.
  void set_scene_watcher(QM50::TLuaFunction* function);

  void set_scene_list(const std::vector<QM50::str>& names) { mList = names; }
  const std::vector<QM50::str>& scene_list() const { return mList; }
  const QM50::str& current_group() const { return mGroup; }

 private:
  // Runs the scene's saved difference (unless the load is forced; "diff" is nil without one)
  // and its scene file; false (logged) when the file is missing, fails or its name is no name.
  bool run_scene_scripts(const QM50::str& name);
  // Reads key into the global table_name: a new empty table when forced, missing or damaged.
  void load_table_text(const QM50::str& key, const QM50::str& table_name);

  board* mBoard;
  size_t mStep = 0;
  QM50::str mGroup;
  std::map<QM50::str, QM50::TLuaFunction*> mWatchers;
  std::vector<QM50::str> mList;
};

// The looping sounds that play, by name; restarted when a saved game is resumed.
class mod_sounds : public pers_mod {
 public:
  void reset() override {}
  void release() override {}
  int load() override;
  int save() override;

  // Lists the sound under its owner (the scene that loaded it), unless it is listed already.
  void add_sound(const entity* owner, game_sound* sound);
  // Stops every instance of every listed sound.
  void stop_all();
  // The owner goes: its sounds leave the list.
  void forget_owner(const entity* owner);
  size_t size() const { return mSounds.size(); }

 private:
  // The sounds belong to their objects and scenes, which may free one (a property bound again
  // under another name): each is listed with its handle and skipped once gone.
  struct listed_sound {
    game_sound* sound;
    std::weak_ptr<game_sound*> alive;
  };
  // The listed sounds still alive (the gone ones leave the list).
  std::vector<game_sound*> live_sounds();
  std::multimap<const entity*, listed_sound> mSounds;
};

// The inventory's items, each saved as its name and the values that differ from its
// definition in "scenes/items/scene.lua". Which items are held, and how one is put back into
// the inventory, the board's inventory bar tells through the two hooks; without them the held
// items are the defined items that are active (taken), and they need no putting back.
class mod_items : public pers_mod {
 public:
  using held_hook = std::function<std::vector<object*>()>;
  using add_hook = std::function<void(object*)>;

  explicit mod_items(board* b) : mBoard(b) {}
  void reset() override {}
  void release() override { mDontSave.clear(); }
  // Unless forced or the loaded mark is cleared: binds every saved item's values over its
  // definition and hands it to the inventory.
  int load() override;
  // A scene change that keeps the game in memory clears the mark: the items are the board's for
  // the whole game, and the saved list would bring back items used since.
  void clear_loaded_mark() { mLoadedMark = false; }
  bool loaded_mark() const { return mLoadedMark; }
  int save() override;

  // Lua dont_save_item: the item is left out of saves without the marker until the next save.
  void add_dont_save(const QM50::str& name) { mDontSave.insert(name); }
  void set_inventory_hooks(held_hook held, add_hook add) {
    mHeld = std::move(held);
    mAdd = std::move(add);
  }
  std::vector<object*> held_items() const;

 private:
  board* mBoard;
  bool mLoadedMark = true;
  std::set<QM50::str> mDontSave;
  held_hook mHeld;
  add_hook mAdd;
};

// The board state: playing, a scene change under way (with its target), or a break (with its
// object); a drag counts as playing.
class mod_state : public pers_mod {
 public:
  mod_state(board* b, mod_spec* spec) : mBoard(b), mSpec(spec) {}
  // Requests the game state.
  void reset() override;
  void release() override {}
  void prepare_save() override;
  int load() override;
  int save() override;

 private:
  board* mBoard;
  mod_spec* mSpec;
};

// The Lua globals of the save modules: pers_set_scene_watcher{f = function} and
// dont_save_item(name). unregister_save_globals replaces them by functions that do nothing.
// Both reach their module through alive, the handle of the modules' owner.
void register_save_globals(lua_State* L, mod_scenes* scenes, mod_items* items, std::weak_ptr<const void> alive);
void unregister_save_globals(lua_State* L);
