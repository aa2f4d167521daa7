#pragma once

// Scene objects built from Lua text the way a scene file gives them: the real object factory,
// registry and loader, with a board that records what the objects ask of it (inventory,
// states, scene changes, descriptions) instead of running a game.

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "base/game_script.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "objects/object.h"
#include "objects/object_board.h"
#include "objects/object_factory.h"
#include "objects/object_loader.h"
#include "objects/object_registry.h"
#include "properties/fh_wrapper.h"
#include "support/scene_script_runner.h"

namespace play_test {

struct item_request {
  std::string item;
  float x, y;
};

struct scene_request {
  std::string scene;
  bool free_current, discard_current, no_save;
};

class recording_board : public object_board {
 public:
  entity* current_scene() override { return mScene; }
  // Takes the item as the game's board does at the end of the flight: active, then collected.
  bool add_item_to_inventory(object* item, float x, float y) override {
    mGets.push_back({item ? item->get_name().c_str() : "", x, y});
    if (!mAcceptItems || !item) return false;
    item->set_active(true);
    item->on_collected();
    return true;
  }
  bool has_inventory_room(int32_t* /*slot*/) override {
    if (!mRoom) ++mFullRequesters;
    return mRoom;
  }
  void inventory_add_item(object* item) override { mInventory.push_back(item); }
  void inventory_remove_item(object* item) override {
    mInventory.erase(std::remove(mInventory.begin(), mInventory.end(), item), mInventory.end());
  }
  void request_state(int32_t state) override { mStates.push_back(state); }
  void request_scene_change(const QM50::str& scene, bool free_current, bool discard_current, bool no_save) override {
    mScenes.push_back({scene.c_str(), free_current, discard_current, no_save});
  }
  // Break objects queue here as in the game's break manager (recorded, not started).
  void queue_break(object* o) override { mBreaks.push_back(o); }
  void show_description(const QM50::str& text) override { mDescriptions.push_back(text.c_str()); }
  void set_description_text(const QM50::str& text) override { mDescriptions.push_back(text.c_str()); }
  QM50::str random_reject_text() override { return "generic reject"; }

  entity* mScene = nullptr;
  bool mAcceptItems = true;
  bool mRoom = true;
  int mFullRequesters = 0;
  std::vector<item_request> mGets;
  std::vector<object*> mInventory;
  std::vector<int32_t> mStates;
  std::vector<scene_request> mScenes;
  std::vector<std::string> mDescriptions;
  std::vector<object*> mBreaks;
};

// One realm of objects made from the global array "level" of Lua text.
class play_scene {
 public:
  play_scene() {
    mFactory.register_table(object_kinds());
    mBoard.mScene = &mRealm;
    scene_test::bind_script_execute(mScript.GetState());
  }
  ~play_scene() {
    // Objects leave the registry as they go.
    mObjects.clear();
  }

  // Runs the text, then creates, binds and initialises the objects of its "level" in the realm
  // (this scene's own by default), after those loaded before. While the text runs this scene's
  // script is the game script, so that the files it runs with "script_execute" (found through
  // the game's path helper) run in it as in the game.
  void load(const std::string& lua, entity* realm = nullptr) {
    QM50::TScript* game = game_script();
    set_game_script(&mScript);
    mScript.DoLuaString(lua.c_str());
    set_game_script(game);
    std::unique_ptr<QM50::TLuaTable> level(mScript.GetGlobalTable("level"));
    ASSERT_TRUE(level) << "no level table";
    object_loader loader(mFactory, mRegistry, &mBoard);
    std::vector<loaded_object> made = loader.create(*level, realm ? realm : &mRealm);
    loader.init(made, *level);
    for (loaded_object& lo : made) mObjects.push_back(std::move(lo));
  }
  // The objects in load order.
  std::vector<object*> objects(const entity* realm = nullptr) {
    std::vector<object*> out;
    for (loaded_object& lo : mObjects)
      if (lo.obj && lo.obj->get_realm() == (realm ? realm : &mRealm)) out.push_back(lo.obj.get());
    return out;
  }

  template <class T = object>
  T* get(const char* name) {
    return dynamic_cast<T*>(mRegistry.find(&mRealm, name));
  }
  // Deletes one object (as its scene would).
  void destroy(const char* name) {
    for (auto it = mObjects.begin(); it != mObjects.end(); ++it)
      if (it->obj && it->obj->get_name() == name) {
        mObjects.erase(it);
        return;
      }
  }
  // What the object's properties save as Lua text (only what differs from the scene file when diff).
  std::string saved(const char* name, bool diff) {
    for (loaded_object& lo : mObjects)
      if (lo.obj && lo.obj->get_name() == name) {
        fh_wrapper_string out;
        lo.mirror->write_lua(&out, 0, diff);
        return out.buffer();
      }
    return std::string();
  }
  double number(const char* global) { return mScript.GetGlobalNumber(global); }
  // More kinds (the puzzles'), registered after the object kinds; before load.
  void add_kinds(const object_kind_entry* table) { mFactory.register_table(table); }
  void run(const std::string& lua) { mScript.DoLuaString(lua.c_str()); }

  QM50::TScript& script() { return mScript; }
  recording_board& board() { return mBoard; }
  object_registry& registry() { return mRegistry; }
  entity& realm() { return mRealm; }

 private:
  QM50::TScript mScript;
  object_factory mFactory;
  object_registry mRegistry;
  recording_board mBoard;
  entity mRealm;
  std::vector<loaded_object> mObjects;
};

}  // namespace play_test
