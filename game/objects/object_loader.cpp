#include "objects/object_loader.h"

#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "objects/object_factory.h"
#include "objects/object_registry.h"
#include "properties/var_bind_callback_table.h"

using QM50::str;
using QM50::TLuaTable;

std::vector<loaded_object> object_loader::create(TLuaTable& objects, entity* realm, TLuaTable* saved) {
  std::vector<loaded_object> out;
  mRegistry.set_lookup_realm(realm);
  for (int n = 1;; ++n) {
    std::unique_ptr<TLuaTable> entry(objects.GetTableAt(n));
    if (!entry) break;
    const str kind = entry->GetString("kind", str());
    const str name = entry->GetString("name", str());
    std::unique_ptr<object> obj(mFactory.create(kind));
    if (!obj) {
      DebugLog(str::Format("object_loader: unknown object kind \"%s\" of \"%s\" (element %d); the element is skipped.",
                           kind, name, n));
      continue;
    }
    obj->set_name(name);
    obj->set_kind_name(kind);
    obj->set_board(mBoard);
    obj->set_realm(realm);
    mRegistry.add(realm, obj.get());

    loaded_object lo;
    lo.index = n;
    lo.mirror = std::make_unique<dt_table>();
    std::unique_ptr<TLuaTable> saved_entry(saved ? saved->GetTableAt(n) : nullptr);
    var_bind_callback_table cb;
    cb.set_primary(entry.get());
    cb.set_secondary(saved_entry.get());
    cb.set_mirror(lo.mirror.get());
    cb.set_creator(&global_datatype_creator());
    obj->bind_vars(cb);
    lo.obj = std::move(obj);
    out.push_back(std::move(lo));
  }
  return out;
}

void object_loader::init(std::vector<loaded_object>& objects, TLuaTable& table) {
  for (loaded_object& lo : objects) {
    lo.obj->init();
    lo.obj->run_on_init();
  }
  for (loaded_object& lo : objects) {
    std::unique_ptr<TLuaTable> entry(table.GetTableAt(lo.index));
    var_bind_callback_table cb;
    cb.set_primary(entry.get());
    cb.set_mirror(lo.mirror.get());
    cb.set_creator(&global_datatype_creator());
    cb.set_forced(true);
    lo.obj->bind_effects(cb);
  }
}
