/*
 * Turns a Lua array of scene objects into live ones in two passes. create makes and binds the
 * elements in order; init then takes its result with the same array, starts every object and only
 * afterwards binds effects, so those attached during init or on_init are included.
 */
#include "objects/object_loader.h"

#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "objects/object_factory.h"
#include "objects/object_registry.h"
#include "properties/var_bind_callback_table.h"

using QM50::str;
using QM50::TLuaTable;

std::unique_ptr<object> object_loader::make(const str& kind, const str& name, entity* realm) const {
  std::unique_ptr<object> obj(mFactory.create(kind));
  if (!obj) return nullptr;
  obj->set_name(name);
  obj->set_kind_name(kind);
  obj->set_board(mBoard);
  obj->set_realm(realm);
  obj->set_registry(mRegistry);
  // The name must be set by now, as add receives only the realm and the object.
  if (mRegistry) mRegistry->add(realm, obj.get());
  return obj;
}

void object_loader::bind(object& obj, TLuaTable* entry, TLuaTable* saved, dt_table* mirror) {
  var_bind_callback_table cb;
  cb.set_primary(entry);
  cb.set_secondary(saved);
  cb.set_mirror(mirror);
  cb.set_creator(&global_datatype_creator());
  obj.bind_vars(cb);
}

void object_loader::start(object& obj) {
  obj.init();
  obj.run_on_init();
}

void object_loader::bind_effects(object& obj, TLuaTable* entry, dt_table* mirror) {
  var_bind_callback_table cb;
  cb.set_primary(entry);
  cb.set_mirror(mirror);
  cb.set_creator(&global_datatype_creator());
  cb.set_forced(true);
  obj.bind_effects(cb);
}

std::vector<loaded_object> object_loader::create(TLuaTable& objects, entity* realm, TLuaTable* saved) {
  std::vector<loaded_object> out;
  // Links and lists look names up in this realm, so it is set before anything is bound.
  if (mRegistry) mRegistry->set_lookup_realm(realm);
  for (int n = 1;; ++n) {
    // The first missing index ends the array: with elements 1, 2 and 4, the last is never reached.
    std::unique_ptr<TLuaTable> entry(objects.GetTableAt(n));
    if (!entry) break;
    const str kind = entry->GetString("kind", str());
    const str name = entry->GetString("name", str());
    std::unique_ptr<object> obj = make(kind, name, realm);
    if (!obj) {
      DebugLog(str::Format("object_loader: unknown object kind \"%s\" of \"%s\" (element %d); the element is skipped.",
                           kind, name, n));
      continue;
    }
    loaded_object lo;
    // Skipped elements make positions in out differ from array indexes: if element 2 is skipped,
    // element 3 lands at out[1] but keeps index 3, which init uses to fetch its table.
    lo.index = n;
    lo.mirror = std::make_unique<dt_table>();
    std::unique_ptr<TLuaTable> saved_entry(saved ? saved->GetTableAt(n) : nullptr);
    bind(*obj, entry.get(), saved_entry.get(), lo.mirror.get());
    lo.obj = std::move(obj);
    out.push_back(std::move(lo));
  }
  return out;
}

void object_loader::init(std::vector<loaded_object>& objects, TLuaTable& table) {
  for (loaded_object& lo : objects) start(*lo.obj);
  for (loaded_object& lo : objects) {
    std::unique_ptr<TLuaTable> entry(table.GetTableAt(lo.index));
    bind_effects(*lo.obj, entry.get(), lo.mirror.get());
  }
}
