#pragma once

// The game world's data beside the scenes: scene groups ("groups.lua", the table `levels`),
// the inventory items defined once ("scenes/items/scene.lua", the table `level`), and the
// materials that name sounds ("mats.lua", the table `mats`). The board loads all three.

#include <map>
#include <memory>
#include <vector>

#include "core/base/str.h"

namespace QM50 {
class TLuaTable;
}  // namespace QM50

class dt_table;
class obj_item;
class object;
class object_board;

class scene_group_map {
 public:
  // The files run in the game's script host (base/game_script.h).
  scene_group_map();
  ~scene_group_map();

  // Runs the file and maps each listed scene to its group (a scene in two groups keeps the last).
  bool load(const QM50::str& file);
  // The scene's group, or the scene name itself when it belongs to none.
  QM50::str group_of(const QM50::str& scene) const;
  // The group's scenes, or the name's space-separated words when no group has that name.
  void list_members(const QM50::str& name);

  const std::vector<QM50::str>& members() const { return mMembers; }

 private:
  std::vector<QM50::str> mMembers;
  std::map<QM50::str, QM50::str> mGroupOf;
  std::unique_ptr<QM50::TLuaTable> mLevels;
};

class item_map {
 public:
  item_map();
  ~item_map();

  // Creates every item of "scenes/items/scene.lua", bound from its element, initialised and
  // registered by name alone; a repeated name is made but not listed.
  bool load(object_board* board, const QM50::str& file = "scenes/items/scene.lua");

  const std::vector<obj_item*>& items() const { return mListed; }
  obj_item* find(const QM50::str& name) const;
  // The saved differences of item n (1-based): element n of the items table.
  dt_table* item_table(size_t n) const;
  dt_table* items_table() const { return mItemsTable.get(); }
  // The mirror of the values an item was bound with (what its saved differences are taken
  // against); null for an object that is no item of this map.
  dt_table* table_of(const object* item) const;

 private:
  std::vector<std::unique_ptr<obj_item>> mOwned;
  std::vector<obj_item*> mListed;
  std::unique_ptr<dt_table> mItemsTable;
  std::vector<std::unique_ptr<dt_table>> mItemTables;
};

class material_map {
 public:
  material_map();
  // Runs the file and maps each material name to "sounds/mats/" + its sound name.
  bool load(const QM50::str& file = "scenes/mats.lua");
  // The material's sound path, empty when it is not a material.
  QM50::str lookup(const QM50::str& name) const;
  size_t size() const { return mPaths.size(); }

 private:
  std::map<QM50::str, QM50::str> mPaths;
};
