/*
 * Runs a Lua file and turns its table into entities. load clears the old global, runs the file,
 * and has build create and bind the entries recursively before init is called on the new ones. The
 * one flat list holds nested children as well as top-level entities, and it serves for lookup,
 * initialisation and deletion.
 */
#include "entities/layout.h"

#include "base/game_script.h"
#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "entities/ent_group.h"
#include "entities/ent_handler.h"

using namespace QM50;

layout::layout() { mFactory.register_table(entity_factory::entity_kinds()); }

layout::~layout() {
  // Children of groups are in this list too, so a group must not delete them itself.
  for (ent_2d* e : mEntities) delete e;
}

bool layout::load(const str& file, TScript* script) {
  if (!script) script = game_script();
  if (!script) {
    DebugLog(str::Format("layout: no script to run %s in.", file));
    return false;
  }
  // A file that defines no table must not build the table of an earlier one.
  script->DoLuaString("layout = nil");
  if (!script->DoFile(file)) {
    DebugLog(str::Format("layout: %s could not be run.", file));
    return false;
  }
  std::unique_ptr<TLuaTable> table(script->GetGlobalTable("layout"));
  if (!table) {
    DebugLog(str::Format("layout: %s defines no table \"layout\"; nothing is built.", file));
    return false;
  }
  // Entities of earlier loads stay in the list; starting here keeps them from being initialised
  // twice.
  const size_t first = mEntities.size();
  build(*table, nullptr);
  table.reset();
  for (size_t i = first; i < mEntities.size(); ++i) mEntities[i]->init();
  return true;
}

void layout::build(const TLuaTable& array, ent_group* group) {
  for (int n = 1;; ++n) {
    std::unique_ptr<TLuaTable> element(array.GetTableAt(n));
    if (!element) break;
    const str kind = element->GetString("kind", str());
    // "dummy" is handled here and makes a bare ent_2d.
    entity* made = kind == "dummy" ? new ent_2d() : mFactory.create(kind);
    // Every kind of the table is a 2D entity; anything else is not placed.
    if (made && made->get_kind() == entity::kKindEntity) {
      delete made;
      made = nullptr;
    }
    if (!made) {
      DebugLog(str::Format("layout: unknown kind \"%s\" in entry %d; the entry is skipped.", kind, n));
      continue;
    }
    auto* e = static_cast<ent_2d*>(made);
    mBinder.set_primary(element.get());
    e->bind_layout_vars(mBinder);
    // The binder is shared with the recursive calls and outlives the element, so it must not keep
    // a pointer to it.
    mBinder.set_primary(nullptr);
    if (group) group->add(e);
    // The parent is stored before its children are built, so its init runs before theirs.
    mEntities.push_back(e);
    if (mHandler && e->is_clickable()) mHandler->add(mLayer, e);
    if (kind == "group") {
      // The cast holds because the factory table creates an ent_group for "group".
      if (std::unique_ptr<TLuaTable> children{element->GetTable("entities")})
        build(*children, static_cast<ent_group*>(e));
    }
  }
}

ent_2d* layout::find(const str& name) const {
  for (ent_2d* e : mEntities)
    if (e->get_name() == name) return e;
  return nullptr;
}
