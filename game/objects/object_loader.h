#pragma once

// Builds the game objects of one scene from its Lua object array (an element per object with
// its "kind" and "name"): each is made by the factory, named, placed in the realm, entered into
// the registry and bound from its own element (and, when a saved table is given, from the saved
// element of the same index over it), then initialised with its on_init run, and finally its
// attached effects are bound. An element whose kind the factory does not know is logged and
// skipped. The scene loads its objects through the same steps (make, bind, start,
// bind_effects), in the phases the scenes save module runs them in.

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
  object_loader(const object_factory& factory, object_registry* registry, object_board* board)
      : mFactory(factory), mRegistry(registry), mBoard(board) {}
  object_loader(const object_factory& factory, object_registry& registry, object_board* board)
      : object_loader(factory, &registry, board) {}

  // Creates, registers and binds the objects of the array; saved (may be null) is an array of
  // saved differences by element index. The registry's lookup realm becomes realm.
  std::vector<loaded_object> create(QM50::TLuaTable& objects, entity* realm, QM50::TLuaTable* saved = nullptr);
  // init and on_init for each object in order, then the effects of each (forced binding).
  void init(std::vector<loaded_object>& objects, QM50::TLuaTable& table);

  // The steps. make: the object of that kind, named, with its board, realm and registry, and
  // entered into the registry; null (nothing logged) for a kind the factory does not know.
  std::unique_ptr<object> make(const QM50::str& kind, const QM50::str& name, entity* realm) const;
  // Binds the object's properties from its element and the saved element over it (either may
  // be null), mirroring the values in mirror (may be null).
  static void bind(object& obj, QM50::TLuaTable* entry, QM50::TLuaTable* saved, dt_table* mirror);
  // init, then on_init.
  static void start(object& obj);
  // The attached effects' properties from the element's "effects" (forced binding).
  static void bind_effects(object& obj, QM50::TLuaTable* entry, dt_table* mirror);

 private:
  const object_factory& mFactory;
  object_registry* mRegistry;
  object_board* mBoard;
};
