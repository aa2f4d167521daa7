#pragma once

// The board's Lua globals: the object behind the globals that scene, window and settings
// scripts use to ask about the running object and scene, send messages, change scenes, manage
// the inventory, read and write per-user integers, show texts and requesters, block clicks,
// read the mouse, fade the screen, record metrics and write diagnostics. It also owns the effects globals (`script_api`) and the board's
// message manager with its prototypes, whose tracing timed programmes switch.
//
// Each global is a member function bound as a C closure over this object with the binding's
// fixed argument conversions (a missing text is empty, a number 0, a bool false), so none raises
// a script error for a wrong argument.
//
// When it is destroyed the globals it registered do not dangle: "get_user_int" and
// "set_user_int" become the profile store's own functions again (they were the store's before
// the board registered), "script_execute" the start-up version, and every other one a function
// that does nothing. A global that a later registration replaced is left alone. It must be
// destroyed while the script host it registered into still exists.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "core/script/luaowner.h"
#include "board/script_api.h"
#include "core/base/str.h"
#include "messages/message_manager.h"
#include "messages/msg_sets.h"

struct lua_State;

namespace QM50 {
class TLuaTable;
}

class board;

class script_api_game : public QM50::TLuaOwner {
 public:
  explicit script_api_game(board* b);
  script_api_game(const script_api_game&) = delete;
  script_api_game& operator=(const script_api_game&) = delete;
  ~script_api_game();

  // Registers the globals of this object, then the effects globals and "timed_get_t", then
  // "lua_context_debug"; the effects' timed programmes get the message manager's tracing
  // switch. Registers once, in the game's Lua state (game_lua_state()); a second call does
  // nothing.
  void register_functions();

  // Objects, messages and scenes.
  QM50::str whoami();
  QM50::str whereami();
  // An empty target name means the current object.
  QM50::str msg_send(QM50::str message_name, QM50::str target_name, QM50::TLuaTable* args);
  // An empty scene name is refused with a log line (a change to no scene would stop the game
  // behind a dark screen).
  void goto_scene(QM50::str scene_name, bool unload, bool no_save);
  void jump(QM50::str scene_name);
  void move(QM50::str scene_name);
  int board_state();
  // The game is finished: a save whose end runs the board's game-finished sequence.
  void game_over();
  int get_game_state();
  void allow_click(bool allow);
  void set_pointer(QM50::str name);
  void description(QM50::str label);
  void description_clean();
  void requester(QM50::str body, QM50::str title, float x, float y);
  // Lets the object of that name in the shown scene be dragged and take drops; an unknown name
  // adds nothing.
  void add_drag_on(QM50::str object_name);

  // Inventory (items are objects of no scene).
  bool get_item(QM50::str item_name, float x, float y);
  // 1-based; empty outside 1..count.
  QM50::str get_inv_item(int slot);
  int get_inv_n();
  void wtf_kill_inv();
  // A drag of that very item is cancelled first.
  void wtf_kill_item(QM50::str item_name);

  // Profile, settings and persistence.
  int get_user_int(QM50::str key);
  void set_user_int(QM50::str key, int value);
  bool user_finished();
  bool check_previsa();
  // Refuses the keys that decide developer mode and the cipher key ("encryptionkey",
  // "cheatmode", "mycheats", and "cheatcode" and "computerid", from which the settings derive
  // "cheatmode") with a log line.
  void config_set(QM50::str key, QM50::str value);
  void debug_dump(QM50::str table_name);

  // Input, time and randomness.
  float mouse_x();
  float mouse_y();
  bool mouse_lmb();
  bool mouse_rmb();
  float get_dt();
  // 0 for n = 0.
  int random(int n);
  float frandom(float centre, float width);

  // Screen fades through the board's fade darkener.
  void fade_in(float seconds);
  void fade_out(float seconds);

  // Metrics and diagnostics.
  void metric_set(QM50::str key, QM50::str value);
  void metric_act(QM50::str task);
  void script_execute(QM50::str name);
  void debug_message(QM50::str text);
  void debug_message_fatal(QM50::str text);
  void editor_warning(QM50::str text);

  message_mngr_realm& messages() { return mMessages; }
  script_api& effects() { return mEffects; }

 private:
  // Whether the global of that name is still a closure over this object.
  bool global_is_ours(lua_State* L, const char* name) const;
  // Puts back what a global was before registration when that is still valid, else a function
  // that does nothing.
  void release_global(lua_State* L, const char* name);

  board* mBoard;
  message_mngr_realm mMessages;
  msg_generic_set mGenericMessages;
  msg_board_set mBoardMessages;
  script_api mEffects;
  std::vector<const char*> mRegistered;
};
