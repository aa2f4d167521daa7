#pragma once

// Screens described in Lua as trees of plain entities: a file assigns a global table "layout",
// an array of entity descriptions {kind = "...", <layout properties>...}; "group" entries hold
// their children in "entities". The builder creates, binds and nests the entities, registers
// clickable ones with an entity handler, and initialises all of them once the tree exists.

#include <memory>
#include <vector>

#include "core/base/str.h"
#include "entities/entity_factory.h"
#include "properties/var_bind_callback_table.h"

namespace QM50 {
class TLuaTable;
class TScript;
}

class ent_2d;
class ent_group;
class ent_handler;

class layout {
 public:
  layout();
  // Deletes every entity built. An owner that gave a handler clears its layer first.
  ~layout();
  layout(const layout&) = delete;
  layout& operator=(const layout&) = delete;

  // Runs the file in the game's script (or the given one), builds its global "layout", then
  // calls init on every entity in creation order. False when the file or the table is missing.
  bool load(const QM50::str& file, QM50::TScript* script = nullptr);
  // Builds the elements 1, 2, ... of the array, into the group when one is given. An entry of
  // an unknown kind is logged and skipped (with its children).
  void build(const QM50::TLuaTable& array, ent_group* group);
  // The first entity in creation order with the name, or null.
  ent_2d* find(const QM50::str& name) const;

  const std::vector<ent_2d*>& entities() const { return mEntities; }

  // Set by the owner before building: clickable entities go to this handler's layer.
  ent_handler* mHandler = nullptr;
  int32_t mLayer = 0;

 private:
  std::vector<ent_2d*> mEntities;
  var_bind_callback_table mBinder;
  entity_factory mFactory;
};
