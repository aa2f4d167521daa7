#pragma once

// Builds the game objects of one scene from its Lua object array (an element per object with
// its "kind" and "name"): each is made by the factory, named, placed in the realm, entered into
// the registry and bound from its own element (and, when a saved table is given, from the saved
// element of the same index over it), then initialised with its on_init run, and finally its
// attached effects are bound. An element whose kind the factory does not know is logged and
// skipped.

#include <memory>
#include <vector>

#include "objects/object.h"
#include "properties/dt_table.h"

namespace QM50 {
class TLuaTable;
}

class object_board;
class object_factory;
class object_registry;

struct loaded_object {
  std::unique_ptr<object> obj;
  std::unique_ptr<dt_table> mirror;  // what the object was bound from, for saving (goes first)
  int index = 0;  // 1-based element of the object array it came from
};

class object_loader {
 public:
  object_loader(const object_factory& factory, object_registry& registry, object_board* board)
      : mFactory(factory), mRegistry(registry), mBoard(board) {}

  // Creates, registers and binds the objects of the array; saved (may be null) is an array of
  // saved differences by element index. The registry's lookup realm becomes realm.
  std::vector<loaded_object> create(QM50::TLuaTable& objects, entity* realm, QM50::TLuaTable* saved = nullptr);
  // init and on_init for each object in order, then the effects of each (forced binding).
  void init(std::vector<loaded_object>& objects, QM50::TLuaTable& table);

 private:
  const object_factory& mFactory;
  object_registry& mRegistry;
  object_board* mBoard;
};
