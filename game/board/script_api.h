#pragma once

// The object behind the game's Lua globals that act on the board's objects. Each global is a
// member function bound as a C closure over this object; arguments follow the binding's fixed
// conversions (a missing text is empty, a number 0, a bool false), so no global raises a script
// error for a wrong argument. Holds the effects family: building effects from Lua tables,
// attaching them to objects and steering them by name, and the local position of the timed
// programme entry that runs ("timed_get_t").
//
// The globals are replaced by functions that do nothing when the object is destroyed, so a
// script that runs later never reaches a deleted object; it is therefore destroyed while the
// script host it registered into still exists (the board goes before the game's script).

#include <memory>
#include <vector>

#include "core/script/luaowner.h"
#include "core/base/str.h"

struct lua_State;

namespace QM50 {
class TLuaTable;
}

class fx;
class object;
class object_board;
class object_registry;
class timed_control_callback;

class script_api : public QM50::TLuaOwner {
 public:
  // The board gives the current object and the current scene (the realm names are looked up
  // in); the registry holds the objects.
  script_api(object_board* board, object_registry* registry);
  script_api(const script_api&) = delete;
  script_api& operator=(const script_api&) = delete;
  ~script_api();

  // Registers "attach_fx", "fx_is_complete", "fx_set_play", "fx_reset", "fx_set_time",
  // "fx_set_dir", "fx_set_looping", "fx_set_t", "fx_set_numeric_pos", "fx_set_org",
  // "fx_set_dest", "fx_fix_pos" and then "timed_get_t", in that order.
  // The functions go into the game's Lua state (game_lua_state()).
  void register_functions();
  // Handed to every timed programme built from a table (null keeps a callback that does nothing).
  void set_timed_control(std::unique_ptr<timed_control_callback> control);

  // Builds an effect from a table (its "kind", "f", "con", "name", "no_autoplay" and the kind's
  // own keys); it plays at once unless "no_autoplay" is true. An alpha effect for a target
  // switches the target's own fade off.
  std::unique_ptr<fx> create_fx(object* target, const QM50::TLuaTable& table);
  // The first effect of that name on the current object; null without a current object.
  fx* find_fx(const QM50::str& name);
  // The first effect of that name on the object of that name in the current scene.
  fx* find_object_fx(const QM50::str& object_name, const QM50::str& name);

  // The globals (argument order as scripts give them).
  void attach_fx(QM50::TLuaTable* table, QM50::str object_name);
  bool fx_is_complete(QM50::str effect, QM50::str object_name);
  void fx_set_play(QM50::str effect, bool play, QM50::str object_name);
  void fx_reset(QM50::str effect, QM50::str object_name);
  void fx_set_time(QM50::str effect, float seconds, QM50::str object_name);
  void fx_set_dir(QM50::str effect, int dir, QM50::str object_name);
  void fx_set_looping(QM50::str effect, bool loop, QM50::str object_name);
  void fx_set_t(QM50::str effect, float t, QM50::str object_name);
  // The position globals act on position effects only; another effect kind is left alone.
  void fx_set_numeric_pos(QM50::str effect, QM50::str object_name, float x, float y);
  void fx_set_org(QM50::str effect, float x, float y, QM50::str object_name);
  void fx_set_dest(QM50::str effect, float x, float y, QM50::str object_name);
  void fx_fix_pos(QM50::str effect, QM50::str object_name);
  float timed_get_t() { return mTimedPosition; }

  float* timed_position() { return &mTimedPosition; }

 private:
  // The object named in the current scene, or the current object for an empty name.
  object* target_object(const QM50::str& object_name);
  // find_object_fx for a non-empty object name, else find_fx.
  fx* lookup(const QM50::str& effect, const QM50::str& object_name);

  object_board* mBoard;
  object_registry* mRegistry;
  float mTimedPosition = 0.0f;
  std::unique_ptr<timed_control_callback> mTimedControl;
  std::vector<const char*> mRegistered;
};
