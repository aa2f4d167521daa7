/*
 * Binds board, inventory, profile, input, fade and metric operations to Lua globals, with null
 * guards so a call without a board or store does nothing or returns an empty value. Registration
 * stores each name, first saving the earlier values of the two profile globals in a Lua registry
 * table keyed by this object's address. Destruction walks the stored names and swaps out the
 * closures that still point here, then drops that table. Messages go through the message manager
 * held here, which timed programmes also reach through the effects object to switch its logging.
 */
#include "board/script_api_game.h"

#include <lua.hpp>

#include <cstring>

#include "base/debug_output.h"
#include "base/game_flags.h"
#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "base/game_random.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "base/game_utils.h"
#include "base/screen_size.h"
#include "base/script_math.h"
#include "board/board.h"
#include "board/cursor_manager.h"
#include "board/scene.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/file/settings.h"
#include "core/script/scriptbinding.h"
#include "effects/fx_timed.h"
#include "entities/drag_controller.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "objects/object.h"
#include "persist/profiles.h"

using QM50::str;
using QM50::TLuaTable;

namespace {

// What a global becomes once its object is gone.
int do_nothing(lua_State*) { return 0; }

// Timed programmes switch the message manager's send logging off and on around their entries.
class message_tracing_control : public timed_control_callback {
 public:
  // The pointer is borrowed. The effects object owns this control and is declared after the
  // message manager in script_api_game, so it is destroyed first and the pointer stays valid for
  // the control's whole life.
  explicit message_tracing_control(message_mngr* messages) : mMessages(messages) {}
  void switch_off() override { mMessages->set_logging(false); }
  void switch_on() override { mMessages->set_logging(true); }

 private:
  message_mngr* mMessages;
};

// The profile store's globals that the board's replace while it exists.
bool is_profile_global(const char* name) {
  // Only these two names have their previous value saved at registration. Adding a name here makes
  // reg save it too, but release_global restores it only if it is a function of the live profile
  // store.
  return std::strcmp(name, "get_user_int") == 0 || std::strcmp(name, "set_user_int") == 0;
}

// Settings a script may not change: the cipher key and what decides developer mode
// ("cheatmode" is derived again from "cheatcode" and "computerid" whenever either changes).
bool is_protected_setting(const str& key) {
  static const char* const kProtected[] = {"encryptionkey", "cheatmode", "mycheats", "cheatcode", "computerid"};
  for (const char* k : kProtected)
    if (key == k) return true;
  return false;
}

// Whether the value on top of the stack is a C closure over the live profile store.
bool is_live_profile_function(lua_State* L) { return QM50::LuaIsOwnedFunction(L, -1, game_profiles()); }

}  // namespace

// The board may be null: the effects object then gets a null registry and the globals fall back to
// their empty results. Cheat mode is read once here, when the message sets are started.
script_api_game::script_api_game(board* b) : mBoard(b), mEffects(b, b ? b->registry() : nullptr) {
  start_messages(mMessages, mGenericMessages, mBoardMessages, is_cheat_mode());
  if (b) mMessages.set_registry(b->registry());
}

// Globals are released before the registry entry is cleared, because release_global reads the
// saved profile functions from it. The effects object is a member, so its own destructor runs
// after this body and deals with the effects globals.
script_api_game::~script_api_game() {
  lua_State* L = game_lua_state();
  if (!L) return;
  for (const char* name : mRegistered) release_global(L, name);
  lua_pushlightuserdata(L, this);
  lua_pushnil(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
}

// Recognises a closure by the object pointer in its first upvalue. A Lua function, a plain C
// function without upvalues or a closure over another object gives false, so a global that a
// script has redefined is not overwritten at release.
bool script_api_game::global_is_ours(lua_State* L, const char* name) const {
  QM50::TLuaStackGuard guard(L);
  lua_getfield(L, LUA_GLOBALSINDEX, name);
  if (!lua_iscfunction(L, -1) || !lua_getupvalue(L, -1, 1)) return false;
  // A bound member function's record starts with the object pointer.
  if (lua_type(L, -1) != LUA_TUSERDATA || lua_objlen(L, -1) < sizeof(void*)) return false;
  // The userdata is a raw block of bytes, so the pointer is copied out rather than read through a
  // cast. The size check above keeps the copy inside the block.
  void* object = nullptr;
  std::memcpy(&object, lua_touserdata(L, -1), sizeof object);
  return object == static_cast<const void*>(this);
}

// Has three outcomes for a global that is still ours: the start-up function for "script_execute",
// the saved function for a profile global whose store is alive, and do_nothing for the rest.
void script_api_game::release_global(lua_State* L, const char* name) {
  if (!global_is_ours(L, name)) return;
  QM50::TLuaStackGuard guard(L);
  if (std::strcmp(name, "script_execute") == 0) {
    QM50::LuaRegisterFunction(L, "script_execute", &script_execute_startup);
    return;
  }
  // The value before registration, kept in this object's registry table.
  lua_pushlightuserdata(L, this);
  // Reads nil if this object never registered in the state, which the table test below turns into
  // the do_nothing case.
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (lua_istable(L, -1)) {
    // The table holds only the profile names, so another name, such as "jump", reads nil here and
    // falls through to do_nothing.
    lua_getfield(L, -1, name);
    // Only a function of the store that still exists: one of a deleted store would dangle.
    if (is_live_profile_function(L)) {
      lua_setfield(L, LUA_GLOBALSINDEX, name);
      return;
    }
  }
  lua_pushcfunction(L, &do_nothing);
  lua_setfield(L, LUA_GLOBALSINDEX, name);
}

// A non-empty name list marks registration as done. Without that test a second call would save
// this object's own closures as the earlier profile values, and the store's functions would be
// lost.
void script_api_game::register_functions() {
  lua_State* L = game_lua_state();
  if (!mRegistered.empty() || !L) return;
  // The values the profile globals had before are kept in a registry table under this object's
  // address: a state this object never registered in holds none of them.
  lua_pushlightuserdata(L, this);
  lua_newtable(L);
  lua_rawset(L, LUA_REGISTRYINDEX);
  // Only the pointer to the name is kept, so each name must outlive this object; string literals
  // do.
  auto reg = [&](const char* name, auto method) {
    if (is_profile_global(name)) {
      lua_pushlightuserdata(L, this);
      lua_rawget(L, LUA_REGISTRYINDEX);
      // The old value has to be saved before LuaSetOwnedMethod replaces the global. The stack goes
      // from the table, to table and old value, back to the table once lua_setfield pops the
      // value, and lua_pop then leaves it as it was.
      lua_getfield(L, LUA_GLOBALSINDEX, name);
      lua_setfield(L, -2, name);
      lua_pop(L, 1);
    }
    QM50::LuaSetOwnedMethod(L, name, this, method, GetLuaAlive());
    mRegistered.push_back(name);
  };
  reg("script_execute", &script_api_game::script_execute);
  reg("whoami", &script_api_game::whoami);
  reg("whereami", &script_api_game::whereami);
  reg("msg_send", &script_api_game::msg_send);
  reg("goto_scene", &script_api_game::goto_scene);
  reg("jump", &script_api_game::jump);
  reg("move", &script_api_game::move);
  reg("allow_click", &script_api_game::allow_click);
  reg("debug_message", &script_api_game::debug_message);
  reg("debug_message_fatal", &script_api_game::debug_message_fatal);
  reg("debug_dump", &script_api_game::debug_dump);
  reg("get_dt", &script_api_game::get_dt);
  reg("requester", &script_api_game::requester);
  reg("set_pointer", &script_api_game::set_pointer);
  reg("random", &script_api_game::random);
  reg("frandom", &script_api_game::frandom);
  reg("user_finished", &script_api_game::user_finished);
  reg("check_previsa", &script_api_game::check_previsa);
  reg("description", &script_api_game::description);
  reg("description_clean", &script_api_game::description_clean);
  reg("editor_warning", &script_api_game::editor_warning);
  reg("get_item", &script_api_game::get_item);
  reg("game_over", &script_api_game::game_over);
  reg("board_state", &script_api_game::board_state);
  reg("get_inv_item", &script_api_game::get_inv_item);
  reg("get_inv_n", &script_api_game::get_inv_n);
  reg("wtf_kill_inv", &script_api_game::wtf_kill_inv);
  reg("wtf_kill_item", &script_api_game::wtf_kill_item);
  reg("set_user_int", &script_api_game::set_user_int);
  reg("get_user_int", &script_api_game::get_user_int);
  reg("add_drag_on", &script_api_game::add_drag_on);
  reg("fade_in", &script_api_game::fade_in);
  reg("fade_out", &script_api_game::fade_out);
  reg("mouse_x", &script_api_game::mouse_x);
  reg("mouse_y", &script_api_game::mouse_y);
  reg("mouse_lmb", &script_api_game::mouse_lmb);
  reg("mouse_rmb", &script_api_game::mouse_rmb);
  reg("get_game_state", &script_api_game::get_game_state);
  reg("metric_act", &script_api_game::metric_act);
  reg("metric_set", &script_api_game::metric_set);
  reg("config_set", &script_api_game::config_set);
  // The effects object keeps its own list of names, so these globals are not in mRegistered and
  // are not released by this class.
  mEffects.register_functions();
  mEffects.set_timed_control(std::make_unique<message_tracing_control>(&mMessages));
  // A free function: it holds no object and stays valid after the board.
  QM50::LuaRegisterFunction(L, "lua_context_debug", &lua_context_debug);
}

// Objects, messages and scenes.

str script_api_game::whoami() {
  // An empty name stands for no board or no current object; msg_send uses this result as its
  // default target.
  object* current = mBoard ? mBoard->current_object() : nullptr;
  return current ? current->get_name() : str();
}

str script_api_game::whereami() {
  scene* current = mBoard ? mBoard->get_current_scene() : nullptr;
  return current ? current->name() : str();
}

str script_api_game::msg_send(str message_name, str target_name, TLuaTable* args) {
  // The registry is fetched from the board again before each send, so the lookup follows the
  // board's present registry rather than the one seen at construction.
  if (mBoard) mMessages.set_registry(mBoard->registry());
  // With "door" as the current object, an empty target becomes "door". Without a current object
  // the target stays empty.
  return mMessages.send(message_name, target_name.IsEmpty() ? whoami() : target_name, args);
}

void script_api_game::goto_scene(str scene_name, bool unload, bool no_save) {
  if (!mBoard) return;
  if (scene_name.IsEmpty()) {
    debug_log("board", "A scene change to no scene is refused");
    return;
  }
  mBoard->change_scene(scene_name, unload, no_save, false);
}

void script_api_game::game_over() {
  if (mBoard) mBoard->run_game_over_job();
}

// Differs from move only in the unload flag, true here and false there. Both go through
// goto_scene, so both refuse an empty name.
void script_api_game::jump(str scene_name) { goto_scene(scene_name, true, false); }

void script_api_game::move(str scene_name) { goto_scene(scene_name, false, false); }

int script_api_game::board_state() { return mBoard ? mBoard->get_state_value() : 0; }

int script_api_game::get_game_state() { return mBoard ? mBoard->states().requested_id() : 0; }

void script_api_game::allow_click(bool allow) {
  if (!mBoard) return;
  // The argument is inverted: allow_click(false) adds a block through block_clicks(true). The
  // counter is logged after the change.
  mBoard->block_clicks(!allow);
  debug_log("allow_click", "allow_click(%s). Amount after = %i", allow ? "true" : "false",
            int(mBoard->allow_click_counter()));
}

void script_api_game::set_pointer(str name) {
  if (tirel_cursor* cursor = game_cursor()) cursor->set_pointer_by_name(name);
}

void script_api_game::description(str label) {
  // The label is passed through game_text first, whereas requester hands its body and title to the
  // board as given.
  if (mBoard) mBoard->set_description_text(game_text(label));
}

void script_api_game::description_clean() {
  if (mBoard) mBoard->hide_description();
}

void script_api_game::requester(str body, str title, float x, float y) {
  if (mBoard) mBoard->show_requester(body, title, x, y);
}

void script_api_game::add_drag_on(str object_name) {
  if (!mBoard) return;
  ent_scene& layer = mBoard->scene_layer_entity();
  // The lookup is limited to the scene the layer shows, so an object of the same name in another
  // scene does not count.
  if (mBoard->registry()->find(layer.get_scene(), object_name)) layer.add_drop_target(object_name);
}

// Inventory.

bool script_api_game::get_item(str item_name, float x, float y) {
  if (!mBoard) return false;
  // A null scene selects objects that belong to no scene, which is where inventory items live.
  object* item = mBoard->registry()->find(nullptr, item_name);
  return item && mBoard->add_item_to_inventory(item, x, y);
}

str script_api_game::get_inv_item(int slot) {
  if (!mBoard) return str();
  const inventory_manager& bar = mBoard->inventory();
  // Scripts count from 1 and the bar from 0. With three items, slot 3 reads item_at(2), while 0
  // and 4 give an empty name; a missing argument arrives as 0 and so is covered too.
  if (slot < 1 || slot > bar.count()) return str();
  object* item = bar.item_at(slot - 1);
  return item ? item->get_name() : str();
}

int script_api_game::get_inv_n() { return mBoard ? mBoard->inventory().count() : 0; }

void script_api_game::wtf_kill_inv() {
  if (mBoard) mBoard->inventory().clear();
}

void script_api_game::wtf_kill_item(str item_name) {
  if (!mBoard) return;
  object* item = mBoard->registry()->find(nullptr, item_name);
  if (!item) return;
  // The drag is cancelled while the item is still in the inventory, so the controller is not left
  // dragging a removed item. A drag of a different item goes on.
  if (ent_handler* handler = mBoard->entity_handler()) {
    drag_controller& drag = handler->get_drag_controller();
    if (drag.is_dragging() && drag.dragged_object() == item) drag.cancel();
  }
  mBoard->inventory().remove_item(item);
}

// Profile, settings and persistence.

int script_api_game::get_user_int(str key) {
  profiles* store = game_profiles();
  // The default is 0, so a script cannot tell a key that was never set from one stored as 0.
  return store ? store->get_user_int(key, 0) : 0;
}

void script_api_game::set_user_int(str key, int value) {
  profiles* store = game_profiles();
  if (!store) return;
  // Committed at once, as the store's own function does: a save job stages its entries apart.
  store->set_user_int(key, value);
  store->save();
}

bool script_api_game::user_finished() {
  profiles* store = game_profiles();
  // Reads the same per-user integers as get_user_int; a missing store or key counts as not
  // finished.
  return store && store->get_user_int("finished", 0) != 0;
}

bool script_api_game::check_previsa() { return QM50::GetSettingBool("previsa"); }

void script_api_game::config_set(str key, str value) {
  // The test comes before the write, and the log line names the key but not the value.
  if (is_protected_setting(key)) {
    debug_log("script", "config_set may not change the setting %s", key.c_str());
    return;
  }
  QM50::TPlatform::SetSetting(key, value);
}

void script_api_game::debug_dump(str table_name) {
  // The prefix keeps the dump apart from an entry saved under the table's own name: "g_state" is
  // written as "dump_g_state".
  if (mBoard) mBoard->persistence().save_table("dump_" + table_name, table_name);
}

// Input, time and randomness.

float script_api_game::mouse_x() { return game_mouse_x(); }

float script_api_game::mouse_y() { return game_mouse_y(); }

bool script_api_game::mouse_lmb() { return mouse_state::instance().is_down(0); }

bool script_api_game::mouse_rmb() { return mouse_state::instance().is_down(1); }

float script_api_game::get_dt() { return game_frame_time(); }

int script_api_game::random(int n) { return random_int(n); }

float script_api_game::frandom(float centre, float width) { return random_centered_about(centre, width); }

// Screen fades.

void script_api_game::fade_in(float seconds) {
  if (!mBoard) return;
  // Fading in refers to the darkener, not the picture: this shows the dark layer and fade_out
  // hides it. The time and alpha are set before show, which places the layer at the middle of the
  // screen.
  darkener& fade = mBoard->fade_darkener();
  fade.set_fade_time(seconds);
  fade.set_alpha(1.0f);
  fade.show(half_screen_width(), half_screen_height());
}

void script_api_game::fade_out(float seconds) {
  if (!mBoard) return;
  darkener& fade = mBoard->fade_darkener();
  // Replaces the time left by an earlier fade_in, so the two directions can have different
  // lengths.
  fade.set_fade_time(seconds);
  fade.hide();
}

// Metrics and diagnostics.

void script_api_game::metric_set(str key, str value) {
  if (QM50::TGameState* bus = QM50::TGameState::Instance()) bus->SetState(key, value);
}

void script_api_game::metric_act(str task) {
  QM50::TGameState* bus = QM50::TGameState::Instance();
  if (!bus) return;
  const str scene_name = whereami();
  // Without a board, whereami gives an empty name and the group is that same empty name.
  const str group = mBoard ? mBoard->groups().group_of(scene_name) : scene_name;
  // These calls work as a sequence of commands, not as independent settings: "add-value" repeats,
  // so a later value does not replace an earlier one. Keep the order of task, group, scene, timer,
  // hints and difficulty between "begin-status" and "end-status", since the values carry no names
  // of their own.
  bus->SetState("begin-status", "TaskComplete");
  bus->SetState("add-value", task);
  bus->SetState("add-value", group);
  bus->SetState("add-value", scene_name);
  bus->SetState("add-timer", "GameTime");
  bus->SetState("add-value", bus->GetState("SceneHintsUsed"));
  bus->SetState("add-value", bus->GetState("DifficultyMode"));
  bus->SetStateInt("end-status", 0);
  bus->SetStateInt("++NumberTasksCompleted", 0);
}

void script_api_game::script_execute(str name) { run_script_file(name); }

// The script's text is passed as an argument to "%s", so a percent sign in it is printed and not
// taken as a format.
void script_api_game::debug_message(str text) { debug_log("script", "%s", text.c_str()); }

void script_api_game::debug_message_fatal(str text) { debug_fatal_exit("script", "%s", text.c_str()); }

// Does nothing, but stays registered so that a script calling it does not fail on a nil global.
void script_api_game::editor_warning(str) {}
