/*
 * Saves and restores a game as Lua text, split into modules for the scene list, the shared level
 * table, the scenes, the sounds, the held items and the board state. A save hands a Lua global or
 * a finished text to the manager; a load reads the text back, runs it and checks the types of what
 * it gave. Both return 1 while steps remain and 0 when done, which lets mod_scenes handle one
 * scene per call. mod_spec has to load first, because mod_scenes works through the list it
 * restores and mod_state enters the start scene it picks.
 */
#include "board/board_save_modules.h"

#include <lua.hpp>

#include <algorithm>
#include <memory>

#include "base/debug_output.h"
#include "base/game_script.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "board/board.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/luaowner.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "objects/obj_break.h"
#include "objects/obj_item.h"
#include "objects/object.h"
#include "persist/saved_text.h"
#include "properties/datatype.h"
#include "properties/dt_table.h"
#include "properties/fh_wrapper.h"
#include "properties/var_bind_callback_table.h"
#include "base/game_sound.h"

using QM50::str;
using QM50::TLuaFunction;
using QM50::TLuaTable;

namespace {

void set_empty_table(lua_State* L, const str& name) {
  lua_newtable(L);
  lua_setglobal(L, name.c_str());
}

// Makes sure the global is a table before it is saved: the content's save function needs one.
void ensure_table(lua_State* L, const str& name) {
  lua_getglobal(L, name.c_str());
  const bool is_table = lua_istable(L, -1);
  lua_pop(L, 1);
  if (!is_table) set_empty_table(L, name);
}

// Reads the saved table text of key into the global table_name: a new empty table when the
// load is forced, nothing is saved, or the text is damaged (logged by run_saved_text).
void load_table_text(pers_manager* m, lua_State* L, const str& key, const str& table_name) {
  const str text = m->force() ? str() : m->read_entry(key);
  if (text.IsEmpty()) {
    set_empty_table(L, table_name);
    return;
  }
  run_saved_text(L, text, table_name, key);
  lua_getglobal(L, table_name.c_str());
  // The type is kept past the pop so that the log line below can still name it.
  const int type = lua_type(L, -1);
  lua_pop(L, 1);
  // A text that ran but gave no table (a number, a string) is as good as none; say so.
  if (type != LUA_TTABLE && type != LUA_TNIL)
    QM50::DebugLog(str::Format("pers: saved text %s gives %s a %s, not a table; an empty table is used", key, table_name,
                               lua_typename(L, type)));
  ensure_table(L, table_name);
}

// Field of the table on the stack top, as text; empty when it is no string.
str string_field(lua_State* L, const char* key) {
  lua_getfield(L, -1, key);
  str out;
  // lua_type is used because lua_isstring also accepts numbers, which lua_tolstring would then
  // convert in place inside the table.
  if (lua_type(L, -1) == LUA_TSTRING) {
    size_t length = 0;
    const char* bytes = lua_tolstring(L, -1, &length);
    out = str(bytes, int(length));
  }
  lua_pop(L, 1);
  return out;
}

// Expects the table on the stack top and leaves the stack as it was. A numeric string such as "12"
// is no number here and gives the fallback.
double number_field(lua_State* L, const char* key, double fallback) {
  lua_getfield(L, -1, key);
  const double out = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : fallback;
  lua_pop(L, 1);
  return out;
}

// Follows Lua's own truth rule: a missing field, nil and false give false, while 0 and an empty
// string give true.
bool bool_field(lua_State* L, const char* key) {
  lua_getfield(L, -1, key);
  const bool out = lua_toboolean(L, -1) != 0;
  lua_pop(L, 1);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// mod_spec

str mod_spec::global_name() const { return manager()->game_prefix() + "spec"; }

// Builds a new table that already holds an empty "scenes" table, so save can fill that list
// without checking for it. The inner table is pushed last, which is why it is the one lua_setfield
// takes.
void mod_spec::reset() {
  lua_State* L = game_lua_state();
  if (!L || !manager()) return;
  lua_newtable(L);
  lua_newtable(L);
  lua_setfield(L, -2, "scenes");
  lua_setglobal(L, global_name().c_str());
}

int mod_spec::save() {
  lua_State* L = game_lua_state();
  if (!L) return 0;
  // Starting from a new table keeps scenes of an earlier save out of the list.
  reset();
  lua_getglobal(L, global_name().c_str());
  // The flag counts for one save only: it is cleared as soon as it has been used. mod_state::save
  // asks for it during a scene change, so the state has to be saved before the spec for the zero
  // to land in the same saved game.
  const int block = mZeroBlock ? 0 : mBoard->allow_click_counter();
  mZeroBlock = false;
  lua_pushnumber(L, block);
  lua_setfield(L, -2, "block_amount");
  lua_getfield(L, -1, "scenes");
  // The loop ends at the first index without a scene. Board indices start at 0 and Lua lists at 1,
  // so scene 0 is stored at 1 and scene 2 at 3.
  for (size_t i = 0; scene* s = mBoard->scene_at(i); ++i) {
    lua_pushstring(L, s->name().c_str());
    lua_rawseti(L, -2, int(i) + 1);
  }
  lua_pop(L, 1);
  scene* current = mBoard->get_current_scene();
  lua_pushstring(L, current ? current->name().c_str() : "");
  lua_setfield(L, -2, "current_scene");
  lua_pop(L, 1);
  manager()->save_table("spec", global_name());
  return 0;
}

// Restores three things: the board's click counter, the scene list of mod_scenes, and mStartScene,
// which mod_state::load activates. Without saved data or a resume it changes none of them.
int mod_spec::load() {
  pers_manager* m = manager();
  lua_State* L = game_lua_state();
  if (!L || !m->saved_data_flag() || !m->resume()) return 0;
  const str text = m->read_entry(global_name());
  // The dropped entries were logged when the saved game was looked at.
  const std::vector<str> scenes = saved_scene_list(L, text, global_name(), nullptr, false);
  if (text.IsEmpty() || !run_saved_text(L, text, global_name(), global_name())) reset();
  lua_getglobal(L, global_name().c_str());
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    reset();
    lua_getglobal(L, global_name().c_str());
  }
  const double block = number_field(L, "block_amount", 0.0);
  // The range is checked before the cast, since converting a double that does not fit into an
  // int32_t is undefined. 2.7 becomes 2; -1, 1e6 and NaN become 0.
  mBoard->set_allow_click_counter(block >= 0.0 && block < 1e6 ? int32_t(block) : 0);
  // The manager found this list whole before it counted the game as saved; the group's list
  // stays when it is not (the scene list is never empty).
  if (!scenes.empty()) mScenes->set_scene_list(scenes);
  // string_field gives an empty text both for an empty string and for a value that is no string,
  // so the type is read separately for the log line.
  lua_getfield(L, -1, "current_scene");
  const int current_type = lua_type(L, -1);
  lua_pop(L, 1);
  const str current = string_field(L, "current_scene");
  // The name is looked up in the list mScenes holds now, so this check must come after
  // set_scene_list.
  if (current_type == LUA_TSTRING && pers_is_plain_name(current) &&
      std::find(mScenes->scene_list().begin(), mScenes->scene_list().end(), current) != mScenes->scene_list().end()) {
    mStartScene = current;
  } else {
    // The game then resumes in the first scene of the list.
    QM50::DebugLog(str::Format("mod_spec: %s: the saved current_scene %s is no scene of the saved list; the first scene is "
                               "entered.",
                               global_name(),
                               current_type == LUA_TSTRING ? "\"" + shortened_for_log(current) + "\""
                                                           : str(lua_typename(L, current_type))));
    mStartScene = str();
  }
  lua_pop(L, 1);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// mod_lv

void mod_lv::reset() {
  if (lua_State* L = game_lua_state()) set_empty_table(L, manager()->level_table_name() + "_g");
}

// The "_g" table is one for the whole game. The level table without that suffix is swapped by
// scene group in mod_scenes::load_scene.
int mod_lv::save() {
  lua_State* L = game_lua_state();
  if (!L) return 0;
  const str name = manager()->level_table_name() + "_g";
  ensure_table(L, name);
  manager()->save_table("lv", name);
  return 0;
}

// Reads the saved text once. After that mFirstLoad is off, and a later load leaves the table in
// Lua alone, so values changed during play are not overwritten by older saved ones. Unlike
// mod_spec::load, it does not ask for a resume.
int mod_lv::load() {
  pers_manager* m = manager();
  lua_State* L = game_lua_state();
  if (!L || !m->saved_data_flag() || !mFirstLoad) return 0;
  load_table_text(m, L, m->game_prefix() + "lv", m->level_table_name() + "_g");
  mFirstLoad = false;
  return 0;
}

// ---------------------------------------------------------------------------------------------
// mod_scenes

mod_scenes::~mod_scenes() { release(); }

// The map owns its functions. It is cleared after the deletes, so the call from the destructor
// finds nothing to delete twice when release has already run.
void mod_scenes::release() {
  for (auto& entry : mWatchers) delete entry.second;
  mWatchers.clear();
}

// Leaves its result in two Lua globals: "level" as the scene's script sets it, and "diff" with the
// saved changes, or nil when there are none. True means only that the script ran; callers still
// have to check that "level" is a table.
bool mod_scenes::run_scene_scripts(const str& name) {
  lua_State* L = game_lua_state();
  pers_manager* m = manager();
  if (!L) return false;
  // The name becomes part of a file path and of an entry key, so anything but a plain name is
  // refused before either is built.
  if (!pers_is_plain_name(name)) {
    debug_log("mod_scenes", "\"%s\" is no scene name; it is not loaded.", name.c_str());
    return false;
  }
  const str key = m->game_prefix() + name;
  const str text = m->force() ? str() : m->read_entry(key);
  bool diffed = false;
  if (text.NotEmpty() && run_saved_text(L, text, "diff", key)) {
    lua_getglobal(L, "diff");
    diffed = lua_istable(L, -1);
    lua_pop(L, 1);
  }
  if (diffed) {
    debug_log("mod_scenes", "Got diff'd %s from user data.", name.c_str());
  } else {
    // Without this, the diff of the scene handled before would be applied to this one.
    lua_pushnil(L);
    lua_setglobal(L, "diff");
  }
  const str path = "scenes/" + name + "/scene.lua";
  // Cleared first, so a script that sets no level leaves nil and not the level of the scene
  // before.
  lua_pushnil(L);
  lua_setglobal(L, "level");
  if (!run_script_file(path)) {
    debug_log("mod_scenes", "Scene %s has no file %s", name.c_str(), path.c_str());
    return false;
  }
  debug_log("mod_scenes", "Loading script %s from game.", path.c_str());
  return true;
}

void mod_scenes::load_table_text(const str& key, const str& table_name) {
  // The leading :: picks the file's helper; without it the name would mean this member.
  if (lua_State* L = game_lua_state()) ::load_table_text(manager(), L, key, table_name);
}

// Handles one scene per call, with mStep as the index into mList. The first call also creates all
// the scenes. With three good scenes it creates three, adds 3 to the total, loads the first and
// returns 1; the second call returns 1, and the third returns 0 and sets mStep back to 0.
int mod_scenes::load() {
  pers_manager* m = manager();
  QM50::TScript* script = game_script();
  if (mList.empty() || !script) return 0;
  if (mStep == 0) {
    // Scenes and their objects are created in a pass of their own, so they exist before the first
    // scene gets its saved changes. A scene without a script or a level table is passed over here.
    for (const str& name : mList) {
      if (!run_scene_scripts(name)) continue;
      std::unique_ptr<TLuaTable> level(script->GetGlobalTable("level"));
      if (!level) {
        debug_log("mod_scenes", "scenes/%s/scene.lua defines no table level", name.c_str());
        continue;
      }
      mBoard->create_scene(name)->create_objects(*level);
      ++m->total();
    }
  }
  const str name = mList[mStep];
  // Comes before the scripts, so the level table of this scene's group is in place when scene.lua
  // runs.
  load_scene(name);
  scene* s = mBoard->find_scene(name);
  // The scripts run a second time because "level" and "diff" are shared globals, and after the
  // creating pass they hold what its last scene left there.
  if (s && run_scene_scripts(name)) {
    std::unique_ptr<TLuaTable> level(script->GetGlobalTable("level"));
    std::unique_ptr<TLuaTable> diff(script->GetGlobalTable("diff"));
    if (level) {
      debug_log("mod_scenes", "Loading %s", name.c_str());
      mBoard->set_current_scene(s, true);
      s->load_with_diff(*level, diff.get());
      s->finish_load(*level, [this](scene* sc) { mBoard->set_current_scene(sc, false); });
    }
  }
  ++m->done();
  if (++mStep >= mList.size()) {
    mStep = 0;
    return 0;
  }
  return 1;
}

// Writes one scene per call and returns 1 until the last is done, in the same way as load, but it
// walks the board's scenes and not mList.
int mod_scenes::save() {
  pers_manager* m = manager();
  lua_State* L = game_lua_state();
  const size_t count = mBoard->scene_count();
  if (mStep == 0) m->total() = int(count);
  if (count == 0 || !L) return 0;
  if (scene* s = mBoard->scene_at(mStep)) {
    s->finish_object_effects();
    debug_log("mod_scenes", "Saving %s to user data.", s->name().c_str());
    fh_wrapper_string out;
    if (s->diff_table()) {
      s->diff_table()->write_lua(&out, 0, true);
    } else {
      // A scene without changes still gets a text that sets a table, so run_scene_scripts finds a
      // diff when it reads the entry back.
      out.put_string("diff = {\n}\n");
    }
    m->write_entry(m->game_prefix() + s->name(), out.buffer(), out.length());
    auto watcher = mWatchers.find(s->name());
    if (watcher != mWatchers.end()) {
      // The watcher leaves the map before it is called. The script may set a new watcher for the
      // same scene from inside the call, and set_scene_watcher would otherwise delete the function
      // that is running. It also means that a watcher runs for one save and must be set again for
      // the next.
      TLuaFunction* f = watcher->second;
      mWatchers.erase(watcher);
      mBoard->call_object_callback(nullptr, f);
      delete f;
    }
    // Lua holds the level table of one group at a time, so it is written only with the current
    // scene. load_scene stores the table of a group when it switches to another.
    if (s == mBoard->get_current_scene()) {
      ensure_table(L, m->level_table_name());
      m->save_table(mBoard->groups().group_of(s->name()) + "_lv", m->level_table_name());
    }
  }
  ++m->done();
  if (++mStep >= count) {
    mStep = 0;
    return 0;
  }
  return 1;
}

// Swaps the level table when the scene belongs to another group than the one loaded last. Going
// from group "a" to "b" saves the global as "a_lv" and then fills it from the entry that ends in
// "b_lv". The save must come first, because the load replaces the global.
void mod_scenes::load_scene(const str& name) {
  pers_manager* m = manager();
  lua_State* L = game_lua_state();
  if (!m || !L) return;
  const str group = mBoard->groups().group_of(name);
  if (group == mGroup) return;
  const str lv = m->level_table_name();
  // On the first call no group is loaded yet, so there is no table to store.
  if (mGroup.NotEmpty()) {
    ensure_table(L, lv);
    m->save_table(mGroup + "_lv", lv);
  }
  load_table_text(m->game_prefix() + group + "_lv", lv);
  debug_log("mod_scenes", "Loading %s lv", group.c_str());
  mGroup = group;
}

void mod_scenes::forget_scene(const str& name) {
  for (auto it = mList.begin(); it != mList.end(); ++it) {
    if (*it == name) {
      mList.erase(it);
      // Returns at once, since erase has made the iterator invalid; only the first entry with that
      // name goes.
      return;
    }
  }
}

// Takes ownership of the function and ties it to the scene that is current now. A scene has at
// most one watcher: the old one is deleted, and a null function just removes it.
void mod_scenes::set_scene_watcher(TLuaFunction* function) {
  const str name = mBoard->current_scene_name();
  auto it = mWatchers.find(name);
  if (it != mWatchers.end()) {
    delete it->second;
    mWatchers.erase(it);
  }
  if (function) mWatchers[name] = function;
}

// ---------------------------------------------------------------------------------------------
// mod_sounds

int mod_sounds::save() {
  pers_manager* m = manager();
  lua_State* L = game_lua_state();
  if (!L) return 0;
  const str name = m->game_prefix() + "sounds";
  lua_newtable(L);
  int i = 0;
  for (game_sound* sound : live_sounds()) {
    if (!sound->is_playing()) continue;
    lua_pushstring(L, sound->get_name().c_str());
    // The keys start at 0. load walks the table with lua_next, which visits key 0 as well; a loop
    // that starts at 1 would miss the first sound.
    lua_rawseti(L, -2, i++);
  }
  lua_setglobal(L, name.c_str());
  m->save_table("sounds", name);
  return 0;
}

int mod_sounds::load() {
  pers_manager* m = manager();
  lua_State* L = game_lua_state();
  if (!L || !m->resume()) return 0;
  const str name = m->game_prefix() + "sounds";
  const str text = m->read_entry(name);
  if (text.IsEmpty()) return 0;
  // push_saved_value may or may not leave a value behind, so the stack is set back to this height
  // at the end in either case.
  const int top = lua_gettop(L);
  if (push_saved_value(L, text, name, name) && lua_istable(L, -1)) {
    lua_pushnil(L);
    while (lua_next(L, -2) != 0) {
      if (lua_type(L, -1) == LUA_TSTRING) {
        const str wanted = lua_tostring(L, -1);
        for (game_sound* sound : live_sounds())
          if (sound->get_name() == wanted) sound->play();
      }
      // Pops the value only; lua_next needs the key on the stack to find the next pair.
      lua_pop(L, 1);
    }
  }
  lua_settop(L, top);
  return 0;
}

// Drops the entries whose sound is gone and returns the rest. The stored pointer may be used only
// while its alive handle holds, so the other methods go through this list and do not read mSounds
// directly.
std::vector<game_sound*> mod_sounds::live_sounds() {
  std::vector<game_sound*> out;
  for (auto it = mSounds.begin(); it != mSounds.end();) {
    if (it->second.alive.expired()) {
      it = mSounds.erase(it);
    } else {
      out.push_back(it->second.sound);
      ++it;
    }
  }
  return out;
}

// A sound already listed is not added again, even under a different owner; it stays with the first
// one.
void mod_sounds::add_sound(const entity* owner, game_sound* sound) {
  if (!sound) return;
  for (game_sound* listed : live_sounds())
    if (listed == sound) return;
  mSounds.emplace(owner, listed_sound{sound, sound->handle()});
}

void mod_sounds::stop_all() {
  for (game_sound* sound : live_sounds()) sound->stop_all_instances();
}

// Only takes the owner's sounds off the list; it does not stop them.
void mod_sounds::forget_owner(const entity* owner) { mSounds.erase(owner); }

// ---------------------------------------------------------------------------------------------
// mod_items

std::vector<object*> mod_items::held_items() const {
  // A set mHeld decides alone which items count as held; the scan of active items is the fallback.
  if (mHeld) return mHeld();
  std::vector<object*> held;
  for (obj_item* item : mBoard->items().items())
    if (item->is_active()) held.push_back(item);
  return held;
}

// Writes the Lua text by hand: a table "items" with one table per held item, made of its name and
// then the values from its table in the item list.
int mod_items::save() {
  pers_manager* m = manager();
  fh_wrapper_string out;
  out.put_string("items = {\n");
  for (object* item : held_items()) {
    const str& name = item->get_name();
    // load finds items by name, so one without a name could not be restored. Names in mDontSave
    // are left out too, unless the manager's marker is set.
    if (name.IsEmpty() || (!m->marker() && mDontSave.count(name))) continue;
    out.put_string("\t{\n");
    write_tabs(&out, 2);
    out.put_string("name = ");
    write_quoted(&out, name);
    out.put_string(",\n");
    if (dt_table* values = mBoard->items().table_of(item)) {
      for (const auto& child : values->named_children()) child.second->write_lua(&out, 2, true);
      for (datatype* child : values->array_children()) child->write_lua(&out, 2, true);
    }
    out.put_string("\t},\n");
  }
  out.put_string("}\n");
  m->write_entry(m->game_prefix() + "items", out.buffer(), out.length());
  // The exclusions hold for one save; a script has to name the item again before the next.
  mDontSave.clear();
  return 0;
}

// Joins two tables by item name: the saved entries, and the definitions from
// scenes/items/scene.lua. Items come back in the order they were saved. An entry without a
// matching item or definition is logged and skipped, and the rest still load.
int mod_items::load() {
  pers_manager* m = manager();
  lua_State* L = game_lua_state();
  QM50::TScript* script = game_script();
  if (!L || !script || m->force() || !mLoadedMark) return 0;
  const str key = m->game_prefix() + "items";
  const str text = m->read_entry(key);
  if (text.IsEmpty() || !run_saved_text(L, text, "items", key)) set_empty_table(L, "items");
  std::unique_ptr<TLuaTable> saved(script->GetGlobalTable("items"));
  // Looks for a first entry before the item script is run; with no saved items there is nothing to
  // bind. GetTableAt returns an object the caller must free, hence the unique_ptr even for this
  // test.
  if (!saved || !std::unique_ptr<TLuaTable>(saved->GetTableAt(1))) return 0;
  lua_pushnil(L);
  lua_setglobal(L, "level");
  if (!run_script_file("scenes/items/scene.lua")) return 0;
  std::unique_ptr<TLuaTable> level(script->GetGlobalTable("level"));
  if (!level) return 0;
  for (int i = 1;; ++i) {
    std::unique_ptr<TLuaTable> entry(saved->GetTableAt(i));
    if (!entry) break;
    const str name = entry->GetString("name", str());
    obj_item* item = mBoard->items().find(name);
    if (!item) {
      debug_log("mod_items", "The saved item \"%s\" is no item; it is left out.", name.c_str());
      continue;
    }
    std::unique_ptr<TLuaTable> definition;
    // The definitions are searched in order, and the first one with the name is used.
    for (int n = 1;; ++n) {
      std::unique_ptr<TLuaTable> candidate(level->GetTableAt(n));
      if (!candidate) break;
      if (candidate->GetString("name", str()) == name) {
        definition = std::move(candidate);
        break;
      }
    }
    if (!definition) {
      debug_log("mod_items", "The saved item \"%s\" has no definition; it is left out.", name.c_str());
      continue;
    }
    // The objects free the callbacks a binding replaces.
    var_bind_callback_table cb;
    cb.set_primary(definition.get());
    cb.set_secondary(entry.get());
    // The mirror is the same table that save writes the item's values from.
    cb.set_mirror(mBoard->items().table_of(item));
    cb.set_creator(&global_datatype_creator());
    item->bind_vars(cb);
    if (mAdd) mAdd(item);
  }
  return 0;
}

// ---------------------------------------------------------------------------------------------
// mod_state

void mod_state::reset() { mBoard->request_state(kStateGame); }

void mod_state::prepare_save() {
  // A dragged item goes back to its look in the bar before it is saved; the drag itself is
  // saved as playing.
  if (mBoard->states().root_id() == kStateDragging) mBoard->restore_held_item();
}

// Stores the root state, with dragging turned into playing, plus what that state needs to be taken
// up again: the target scene and its two flags for a scene change, or the object's name for a
// break.
int mod_state::save() {
  pers_manager* m = manager();
  lua_State* L = game_lua_state();
  if (!L) return 0;
  const str name = m->game_prefix() + "state";
  int32_t s = mBoard->states().root_id();
  if (s == kStateDragging) s = kStateGame;
  lua_newtable(L);
  lua_pushnumber(L, s);
  lua_setfield(L, -2, "state");
  if (s == kStateEnd || s == kStateStart) {
    mSpec->set_zero_block();
    lua_pushstring(L, mBoard->pending_scene().c_str());
    lua_setfield(L, -2, "next_scene");
    lua_pushboolean(L, mBoard->pending_change_discards());
    lua_setfield(L, -2, "next_scene_discard");
    lua_pushboolean(L, mBoard->pending_change_unloads());
    lua_setfield(L, -2, "next_scene_unload");
  } else if (s == kStateBreak) {
    auto* brk = dynamic_cast<break_state*>(mBoard->states().get_state(kStateBreak));
    lua_pushstring(L, brk ? brk->object_name().c_str() : "");
    lua_setfield(L, -2, "break_object");
  }
  lua_setglobal(L, name.c_str());
  m->save_table("state", name);
  return 0;
}

// Needs mod_spec and mod_scenes to have loaded, since it activates the start scene and looks up
// the break object in it. Without a usable text, or with the start flag off, it only asks for the
// playing state and activates no scene.
int mod_state::load() {
  pers_manager* m = manager();
  lua_State* L = game_lua_state();
  if (!L || !m->saved_data_flag() || !m->resume()) return 0;
  const str name = m->game_prefix() + "state";
  const str text = m->read_entry(name);
  if (text.IsEmpty() || !mBoard->start_flag() || !run_saved_text(L, text, name, name)) {
    reset();
    return 0;
  }
  lua_getglobal(L, name.c_str());
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    reset();
    return 0;
  }
  // Checked: a number out of the states' range (a huge one included) is no state.
  const double saved_state = number_field(L, "state", 0.0);
  int32_t s = saved_state >= -1.0 && saved_state <= 100.0 ? int32_t(saved_state) : -1;
  const str next = string_field(L, "next_scene");
  const bool discard = bool_field(L, "next_scene_discard");
  const bool unload = bool_field(L, "next_scene_unload");
  const str break_object = string_field(L, "break_object");
  lua_pop(L, 1);
  // The test relies on the order of the state ids: a new state outside the range from kStateGame
  // to kStateDragging would be refused here. A scene change also needs a plain target name, as
  // there is nowhere to go without one.
  if (s < kStateGame || s > kStateDragging || ((s == kStateEnd || s == kStateStart) && !pers_is_plain_name(next))) {
    debug_log("mod_state", "The saved board state %d cannot be resumed; the game plays on.", s);
    s = kStateGame;
  }
  if (s == kStateDragging) s = kStateGame;
  // Must come before the break is handled, because the object is searched in the current scene.
  mBoard->activate_scene(mSpec->start_scene());
  if (s == kStateBreak) {
    scene* current = mBoard->get_current_scene();
    // Only an object that takes a break is clicked to take it up again: the save names an
    // object, and a click on any other kind would run its own click (a door, a get).
    object* o = current && break_object.NotEmpty() ? current->find(break_object) : nullptr;
    if (dynamic_cast<obj_break*>(o))
      o->click(0.0f, 0.0f);
    else if (o)
      debug_log("mod_state", "The saved break object %s takes no break; it is not clicked.", break_object.c_str());
    if (auto* brk = dynamic_cast<break_state*>(mBoard->states().get_state(kStateBreak)))
      brk->set_object_name(break_object);
    // No break object took the break up again (gone from the scene, nothing to say): a break
    // with nothing queued could never end, so the game plays on.
    if (mBoard->break_manager().queued() == 0) {
      debug_log("mod_state", "The saved break of %s cannot be resumed; the game plays on.", break_object.c_str());
      s = kStateGame;
    }
  } else if (s == kStateEnd || s == kStateStart) {
    mBoard->restore_scene_change(next, unload, discard);
    // While the flag stays off, another load takes the reset path above and does not restore this
    // change again.
    mBoard->set_start_flag(false);
  }
  mBoard->request_state(s);
  return 0;
}

// ---------------------------------------------------------------------------------------------
// Lua globals

namespace {

// Expects a table with the function in field "f"; other arguments are ignored without an error.
int lua_set_scene_watcher(lua_State* L) {
  auto* scenes = QM50::LuaOwnedSelfAs<mod_scenes>(L);
  if (!scenes || !lua_istable(L, 1)) return 0;
  lua_getfield(L, 1, "f");
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return 0;
  }
  scenes->set_scene_watcher(new TLuaFunction(L));  // takes the function off the stack
  return 0;
}

// Takes a real string only; a number is ignored, not converted.
int lua_dont_save_item(lua_State* L) {
  auto* items = QM50::LuaOwnedSelfAs<mod_items>(L);
  if (items && lua_type(L, 1) == LUA_TSTRING) items->add_dont_save(lua_tostring(L, 1));
  return 0;
}

int lua_nothing(lua_State*) { return 0; }

}  // namespace

void register_save_globals(lua_State* L, mod_scenes* scenes, mod_items* items, std::weak_ptr<const void> alive) {
  QM50::LuaSetOwnedGlobal(L, "pers_set_scene_watcher", lua_set_scene_watcher, scenes, alive);
  QM50::LuaSetOwnedGlobal(L, "dont_save_item", lua_dont_save_item, items, alive);
}

// Puts a function that does nothing in place of both globals. With nil there, a script that still
// calls one of them would stop with a Lua error.
void unregister_save_globals(lua_State* L) {
  if (!L) return;
  lua_pushcfunction(L, lua_nothing);
  lua_setglobal(L, "pers_set_scene_watcher");
  lua_pushcfunction(L, lua_nothing);
  lua_setglobal(L, "dont_save_item");
}
