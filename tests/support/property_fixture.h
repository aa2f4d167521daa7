/*
 * Test support that binds a plain object's members to Lua tables and writes them back as Lua text.
 * A script's global tables go into a bind callback, the object hands that callback the address of
 * each member together with its kind, and a mirror table is attached during the same pass. Saving
 * later reads that mirror, so a bind has to come before a save that is meant to show bound values.
 * Reference members also get a registry, which is filled with a few named objects.
 */
#pragma once

// A small object that declares one property of every kind, as scene objects do in bind_vars,
// and helpers to bind it from Lua text and save it back.

#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/script/luafunction.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "objects/object.h"
#include "objects/object_registry.h"
#include "properties/datatype.h"
#include "properties/dt_table.h"
#include "properties/fh_wrapper.h"
#include "properties/object_link.h"
#include "properties/object_list.h"
#include "properties/var_bind_callback_table.h"

namespace property_test {

struct fixture_object {
  // The object owns the function that on_click points to; deleting it while still null does
  // nothing.
  ~fixture_object() { delete on_click; }

  int32_t count = 0;
  int32_t level = 0;
  float alpha = 0.0f;
  float scale = 0.0f;
  QM50::str title;
  QM50::str sound;
  bool visible = false;
  bool locked = false;
  QM50::TLuaFunction* on_click = nullptr;
  QM50::str label;
  object_list targets;
  object_link target;
  int32_t pos[2] = {0, 0};
  QM50::str tags[2];
  int32_t sub_depth = 0;
  QM50::str sub_mark;

  void bind_vars(var_bind_callback* cb, object_registry* registry) {
    cb->bind(var_bind_info(&count, VT_INT, "how many", "0"), "count");
    cb->bind(var_bind_info(&level, VT_INT, "level", "7"), "level");
    // alpha and scale give the same number in two spellings, "1.0" and "1.000000", as visible and
    // locked do with "true" and "True", so both forms pass through one kind.
    cb->bind(var_bind_info(&alpha, VT_FLOAT, "opacity", "1.0"), "alpha");
    cb->bind(var_bind_info(&scale, VT_FLOAT, "scale", "1.000000"), "scale");
    cb->bind(var_bind_info(&title, VT_STRING, "title", ""), "title");
    cb->bind(var_bind_info(&sound, VT_STRING, "sound", "sounds/none.ogg"), "sound");
    cb->bind(var_bind_info(&visible, VT_BOOL, "shown", "true"), "visible");
    cb->bind(var_bind_info(&locked, VT_BOOL, "locked", "True"), "locked");
    cb->bind(var_bind_info(&on_click, VT_FUNCTION, "click callback"), "on_click");
    cb->bind(var_bind_info(&label, VT_GAME_STRING, "label"), "label");
    cb->bind(var_bind_info(&targets, VT_OBJLIST, "targets", "", registry), "targets");
    cb->bind(var_bind_info(&target, VT_OBJECT, "target", "", registry), "target");
    if (cb->enter("pos")) {
      // Lua arrays count from 1, so pos[0] is bound at index 1 and pos[1] at index 2.
      for (int i = 0; i < 2; ++i) cb->bind_index(var_bind_info(&pos[i], VT_INT, "pos", "0"), i + 1);
      // leave is called only after an enter that returned true, which keeps the two paired.
      cb->leave();
    }
    if (cb->enter("tags")) {
      for (int i = 0; i < 2; ++i) cb->bind_index(var_bind_info(&tags[i], VT_STRING, "tag"), i + 1);
      cb->leave();
    }
    if (cb->enter("sub")) {
      cb->bind(var_bind_info(&sub_depth, VT_INT, "depth", "0"), "depth");
      // A named variable is needed here because always_save is set on the info before it is bound.
      var_bind_info mark(&sub_mark, VT_STRING, "mark", "x");
      mark.always_save = true;
      cb->bind(mark, "mark");
      cb->leave();
    }
  }
};

// A registry holding a few objects by name, for references that must resolve.
class name_registry : public object_registry {
 public:
  name_registry() {
    for (const char* known : {"door", "lamp", "box"}) {
      // Each object has its own allocation, so the raw pointer given to add stays valid when the
      // vector grows.
      objects_.push_back(std::make_unique<object>());
      objects_.back()->set_name(known);
      add(nullptr, objects_.back().get());
    }
  }
  // The objects go while the registry itself is still whole.
  ~name_registry() override { objects_.clear(); }

 private:
  std::vector<std::unique_ptr<object>> objects_;
};

// A fixture object bound from the global tables of a script, with its mirror.
struct bound_object {
  fixture_object obj;
  dt_table mirror;
  name_registry registry;

  // Binds from the global tables named (the secondary may be empty for none).
  void bind(QM50::TScript& script, const char* primary, const char* secondary = nullptr) {
    // The tables are owned here and lent to the callback as raw pointers; declared before it, they
    // outlive it. Without a secondary name no lookup is made and the callback gets null.
    std::unique_ptr<QM50::TLuaTable> p(script.GetGlobalTable(primary));
    std::unique_ptr<QM50::TLuaTable> s(secondary ? script.GetGlobalTable(secondary) : nullptr);
    var_bind_callback_table cb;
    cb.set_primary(p.get());
    cb.set_secondary(s.get());
    cb.set_mirror(&mirror);
    cb.set_creator(&global_datatype_creator());
    obj.bind_vars(&cb, &registry);
  }

  std::string save(bool diff) {
    fh_wrapper_string out;
    mirror.write_lua(&out, 0, diff);
    return out.buffer();
  }
};

}  // namespace property_test
