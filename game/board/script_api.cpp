/*
 * Gives Lua the functions that attach effects to objects and then steer them by name. A call that
 * names an effect goes through lookup, where an empty object name means the board's current object
 * and any other name is searched in the registry for the current scene. When nothing is found the
 * call quietly does nothing or returns false. New effects are built by create_fx, which hands them
 * the timed position and timed control held here.
 */
#include "board/script_api.h"

#include <lua.hpp>

#include "base/game_script.h"
#include "core/script/luatable.h"
#include "core/script/scriptbinding.h"
#include "effects/fx.h"
#include "effects/fx_factory.h"
#include "effects/fx_pos.h"
#include "effects/fx_timed.h"
#include "objects/object.h"
#include "objects/object_board.h"
#include "objects/object_registry.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

// What a global becomes once its script_api is gone.
int do_nothing(lua_State*) { return 0; }

}  // namespace

script_api::script_api(object_board* board, object_registry* registry)
    : mBoard(board), mRegistry(registry), mTimedControl(std::make_unique<timed_control_callback>()) {}

script_api::~script_api() {
  lua_State* L = game_lua_state();
  if (!L) return;
  // The Lua state can outlive this object, so its globals must stop leading to it. A late call
  // then returns no value, which a script reads as nil. Destroy an old script_api before a new one
  // registers, or this loop would blank the new one's globals.
  for (const char* name : mRegistered) {
    lua_pushcfunction(L, &do_nothing);
    lua_setfield(L, LUA_GLOBALSINDEX, name);
  }
}

void script_api::set_timed_control(std::unique_ptr<timed_control_callback> control) {
  // Null puts the default control back, so create_fx has one to pass on. Effects created earlier
  // were given the previous control's address, so set the control before attaching effects.
  mTimedControl = control ? std::move(control) : std::make_unique<timed_control_callback>();
}

void script_api::register_functions() {
  lua_State* L = game_lua_state();
  if (!L) return;
  auto reg = [&](const char* name, auto method) {
    QM50::LuaSetOwnedMethod(L, name, this, method, GetLuaAlive());
    // Only the pointer is kept for the destructor, so names must be string literals or live as
    // long as this object.
    mRegistered.push_back(name);
  };
  reg("attach_fx", &script_api::attach_fx);
  reg("fx_is_complete", &script_api::fx_is_complete);
  reg("fx_set_play", &script_api::fx_set_play);
  reg("fx_reset", &script_api::fx_reset);
  reg("fx_set_time", &script_api::fx_set_time);
  reg("fx_set_dir", &script_api::fx_set_dir);
  reg("fx_set_looping", &script_api::fx_set_looping);
  reg("fx_set_t", &script_api::fx_set_t);
  reg("fx_set_numeric_pos", &script_api::fx_set_numeric_pos);
  reg("fx_set_org", &script_api::fx_set_org);
  reg("fx_set_dest", &script_api::fx_set_dest);
  reg("fx_fix_pos", &script_api::fx_fix_pos);
  reg("timed_get_t", &script_api::timed_get_t);
}

std::unique_ptr<fx> script_api::create_fx(object* target, const TLuaTable& table) {
  // The object's own fade would fight an alpha effect over the same property.
  if (target && table.GetString("kind", str()) == "alpha") target->get_fade().set_enabled(false);
  // The effect receives plain pointers to members of this object, which keeps ownership of both.
  std::unique_ptr<fx> e = fx_create(table, &mTimedPosition, mTimedControl.get());
  // A new effect rests (completed, not playing) until a script starts it with fx_reset: an
  // effect attached in on_init to a hidden object must not show it.
  if (table.GetBool("no_autoplay", false)) e->set_playing(false);
  return e;
}

namespace {

fx* first_named(const object* obj, const str& name) {
  if (!obj) return nullptr;
  // The first match in list order wins: of two effects named "glow" on one object, only the
  // earlier can be steered by name. Empty slots are passed over.
  for (const auto& e : obj->get_effects())
    if (e && e->get_name() == name) return e.get();
  return nullptr;
}

}  // namespace

fx* script_api::find_fx(const str& name) { return first_named(mBoard ? mBoard->current_object() : nullptr, name); }

fx* script_api::find_object_fx(const str& object_name, const str& name) {
  if (!mRegistry) return nullptr;
  // Without a board the search still runs, with a null scene as the realm.
  return first_named(mRegistry->find(mBoard ? mBoard->current_scene() : nullptr, object_name), name);
}

object* script_api::target_object(const str& object_name) {
  // Follows the same naming rule as lookup but yields the object itself, since attach_fx has no
  // existing effect to look for.
  if (object_name.ByteLength() == 0) return mBoard ? mBoard->current_object() : nullptr;
  if (!mRegistry) return nullptr;
  return mRegistry->find(mBoard ? mBoard->current_scene() : nullptr, object_name);
}

fx* script_api::lookup(const str& effect, const str& object_name) {
  return object_name.ByteLength() != 0 ? find_object_fx(object_name, effect) : find_fx(effect);
}

void script_api::attach_fx(TLuaTable* table, str object_name) {
  object* target = target_object(object_name);
  // Returning before create_fx means no effect is built that would have no object to own it.
  if (!target || !table) return;
  target->attach_effect(create_fx(target, *table));
}

bool script_api::fx_is_complete(str effect, str object_name) {
  fx* e = lookup(effect, object_name);
  // A missing effect counts as not complete, so a script that waits on a misspelt name keeps
  // waiting.
  return e && e->is_completed();
}

void script_api::fx_set_play(str effect, bool play, str object_name) {
  if (fx* e = lookup(effect, object_name)) e->set_playing(play);
}

void script_api::fx_reset(str effect, str object_name) {
  fx* e = lookup(effect, object_name);
  if (!e) return;
  e->restart();
  // Applies the restarted state at once instead of leaving it to a later update. A disabled effect
  // is rewound but leaves the object as it is.
  if (e->is_enabled()) e->apply();
}

void script_api::fx_set_time(str effect, float seconds, str object_name) {
  if (fx* e = lookup(effect, object_name)) e->set_duration(seconds);
}

void script_api::fx_set_dir(str effect, int dir, str object_name) {
  if (fx* e = lookup(effect, object_name)) e->set_direction(dir);
}

void script_api::fx_set_looping(str effect, bool loop, str object_name) {
  if (fx* e = lookup(effect, object_name)) e->set_looping(loop);
}

void script_api::fx_set_t(str effect, float t, str object_name) {
  if (fx* e = lookup(effect, object_name)) e->set_t(t);
}

namespace {

// The cast gives null both for a missing effect and for one that is not positional, so a single
// test in each caller covers the two cases.
fx_pos* as_pos(fx* e) { return dynamic_cast<fx_pos*>(e); }

}  // namespace

// The object name comes before the coordinates here, while fx_set_org and fx_set_dest take it
// last.
void script_api::fx_set_numeric_pos(str effect, str object_name, float x, float y) {
  fx_pos* e = as_pos(lookup(effect, object_name));
  if (!e) return;
  // The target is dropped first, so the effect is left with the numeric point and no object to
  // follow.
  e->set_target(nullptr);
  e->mPointX = x;
  e->mPointY = y;
}

void script_api::fx_set_org(str effect, float x, float y, str object_name) {
  // Sets the origin alone; a script that moves both ends of the path also has to call fx_set_dest.
  if (fx_pos* e = as_pos(lookup(effect, object_name))) e->set_org(x, y);
}

void script_api::fx_set_dest(str effect, float x, float y, str object_name) {
  if (fx_pos* e = as_pos(lookup(effect, object_name))) e->set_dest(x, y);
}

void script_api::fx_fix_pos(str effect, str object_name) {
  if (fx_pos* e = as_pos(lookup(effect, object_name))) e->fix_org();
}
