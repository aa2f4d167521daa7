/*
 * Chooses the music programme for each scene from the Lua table music_map. load() runs the script,
 * checks the table and stores it in the Lua registry. on_scene() then loads the programmes of a
 * scene group, one per scene name, and enter_scene() selects and starts the one for the scene, or
 * the group's default. The programmes live in the music manager and only their ids are held here,
 * so each removal there must go with forgetting the id here.
 */
#include "sound/music_map.h"

#include <lua.hpp>

#include <algorithm>
#include <string_view>
#include <vector>

#include "base/debug_output.h"
#include "base/game_script.h"
#include "core/base/debuglog.h"
#include "base/game_host.h"
#include "sound/music_manager.h"

using QM50::str;

music_map::music_map(music_manager& manager) : mManager(manager) {}

music_map::~music_map() {
  // Clearing the registry entry lets Lua collect the table and keeps a later object at the same
  // address from finding it.
  if (lua_State* L = game_lua_state()) {
    lua_pushlightuserdata(L, this);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
}

void music_map::load() {
  game_run_script("scenes/music_map.lua");
  take_table();
}

// The table is kept in the registry under this object's address, so that a state the map never
// took a table from holds nothing of it.
void music_map::take_table() {
  lua_State* L = game_lua_state();
  if (!L) return;
  // The key goes on the stack before the value because lua_rawset expects them in that order.
  // check_table() must leave the stack as it found it, or the wrong pair would be stored.
  lua_pushlightuserdata(L, this);
  lua_getfield(L, LUA_GLOBALSINDEX, "music_map");
  if (!lua_istable(L, -1))
    debug_log("music", "scenes/music_map.lua defines no table music_map");
  else
    check_table(lua_gettop(L));
  lua_rawset(L, LUA_REGISTRYINDEX);
}

namespace {

const char kMusicMapFile[] = "scenes/music_map.lua";

// A key of a Lua table as text for a log line.
str key_text(lua_State* L, int index) {
  // lua_tostring is called on real strings only: on a number it would convert the key in place and
  // break the lua_next walk that is using it. The number 3 is shown as [3].
  if (lua_type(L, index) == LUA_TSTRING) return lua_tostring(L, index);
  if (lua_type(L, index) == LUA_TNUMBER) return str::Format("[%g]", lua_tonumber(L, index));
  return str::Format("[%s]", lua_typename(L, lua_type(L, index)));
}

void log_entry(int& count, const str& entry, const char* what) {
  ++count;
  QM50::DebugLog(str::Format("music: %s: %s %s", kMusicMapFile, entry, what));
}

// The programme at index (a table): its songs and jumps.
void check_programme(lua_State* L, int index, const str& entry, int& count) {
  int songs = 0;
  int entries = 0;
  for (int i = 1;; ++i) {
    lua_rawgeti(L, index, i);
    if (lua_isnil(L, -1)) {
      lua_pop(L, 1);
      break;
    }
    ++entries;
    const str at = str::Format("%s[%d]", entry.c_str(), i);
    if (!lua_istable(L, -1)) {
      log_entry(count, at, "is no table {load = file} or {go_to = n}; it is read as a jump of 0");
    } else {
      lua_getfield(L, -1, "load");
      // An empty file name does not count as a song, which matches the test in load_song_config().
      const bool song = lua_type(L, -1) == LUA_TSTRING && lua_objlen(L, -1) > 0;
      lua_pop(L, 1);
      lua_getfield(L, -1, "go_to");
      const int jump_type = lua_type(L, -1);
      const double jump = jump_type == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
      lua_pop(L, 1);
      if (song) {
        ++songs;
      } else if (jump_type != LUA_TNUMBER) {
        log_entry(count, at, "neither loads a song (load = file) nor jumps (go_to = n); it is read as a jump of 0");
      } else if (jump == 0.0) {
        log_entry(count, at, "jumps by 0: the music stops there");
      }
    }
    lua_pop(L, 1);
  }
  if (songs == 0) log_entry(count, entry, entries == 0 ? "holds no song: it plays nothing" : "holds only jumps: it plays nothing");
}

// The group table at index: its programmes and `def`.
void check_group(lua_State* L, int index, const str& entry, int& count) {
  lua_getfield(L, index, "def");
  if (lua_type(L, -1) == LUA_TSTRING) {
    // The lookup replaces the name on the stack with what the group holds under it, so one value
    // remains on each path and the single pop below fits them all.
    lua_rawget(L, index);
    if (!lua_istable(L, -1)) log_entry(count, entry + ".def", "names no programme of the group");
  } else if (!lua_isnil(L, -1)) {
    log_entry(count, entry + ".def", "is no scene name");
  }
  lua_pop(L, 1);
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    const bool named = lua_type(L, -2) == LUA_TSTRING;
    const str at = entry + "." + key_text(L, -2);
    // The def field sits among the scene names but is not a scene; it was checked above.
    if (!(named && std::string_view(lua_tostring(L, -2)) == "def")) {
      if (named && lua_istable(L, -1))
        check_programme(L, lua_gettop(L), at, count);
      else
        log_entry(count, at, "is no programme (a table under a scene name); it is left out");
    }
    lua_pop(L, 1);
  }
}

}  // namespace

// Only reports: each problem is logged and counted, and the table stays as it is. The count is
// returned.
int music_map::check_table(int index) {
  lua_State* L = game_lua_state();
  int count = 0;
  if (!L) return 0;
  if (index < 0) index = lua_gettop(L) + index + 1;
  lua_getfield(L, index, "default");
  if (lua_isnil(L, -1)) log_entry(count, "music_map.default", "is missing: groups without an entry play nothing");
  lua_pop(L, 1);
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    const bool named = lua_type(L, -2) == LUA_TSTRING;
    const str at = "music_map." + key_text(L, -2);
    if (named && lua_istable(L, -1)) {
      check_group(L, lua_gettop(L), at, count);
    } else if (named && lua_type(L, -1) == LUA_TSTRING) {
      // The lookup consumes its key, so a copy is used and the original value stays for the pop at
      // the end of the loop.
      lua_pushvalue(L, -1);
      lua_rawget(L, index);
      if (!lua_istable(L, -1)) log_entry(count, at, "names no group of the map");
      lua_pop(L, 1);
    } else {
      log_entry(count, at, "is no group (a table under a group name); it is left out");
    }
    lua_pop(L, 1);
  }
  return count;
}

void music_map::on_scene(const str& group) {
  lua_State* L = game_lua_state();
  // Moving between scenes of one group keeps its programmes loaded and the music running.
  if (group == mGroupKey || !L) return;
  // Set before the lookup, so a group without programmes is looked up and logged once, not on each
  // call.
  mGroupKey = group;
  lua_pushlightuserdata(L, this);
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  const int map = lua_gettop(L);
  str key = group;
  // A text value names the group whose programmes to use instead (followed once).
  lua_getfield(L, map, group.c_str());
  // With forest = "woods" in the map, the group forest uses the table of woods. If woods is itself
  // only a name, it is not followed further and the default is tried.
  if (lua_type(L, -1) == LUA_TSTRING && lua_objlen(L, -1) > 0) key = lua_tostring(L, -1);
  lua_pop(L, 1);
  lua_getfield(L, map, key.c_str());
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_getfield(L, map, "default");
    // "default", as every field, may name the group to use instead (followed once).
    if (lua_type(L, -1) == LUA_TSTRING) lua_rawget(L, map);
  }
  if (lua_istable(L, -1))
    load_programme(lua_gettop(L));
  else
    debug_log("music", "music_map has no programmes for %s and no default", group.c_str());
  // Both the value found and the map table below it are removed.
  lua_pop(L, 2);
}

void music_map::load_programme(int index) {
  // The programmes of the group left are freed, but the one playing fades out first: it goes
  // with the next load.
  const int32_t playing = mManager.current_id();
  // If the group left has programmes 2 and 3 and 3 is playing, 2 is removed now and 3 is kept. The
  // next load removes 3, provided another programme is current by then.
  std::vector<int32_t> keep;
  for (int32_t id : mRetired)
    if (id == playing)
      keep.push_back(id);
    else
      mManager.remove_context(id);
  for (const auto& [scene, id] : mSceneMap) {
    if (id == playing) {
      if (std::find(keep.begin(), keep.end(), id) == keep.end()) keep.push_back(id);
    } else if (std::find(keep.begin(), keep.end(), id) == keep.end()) {
      mManager.remove_context(id);
    }
  }
  mRetired = std::move(keep);
  // The ids just freed are handed out again by the loads below, so the old ones are forgotten
  // first. With both ids at -1, a scene that has neither a programme nor a default compares equal
  // in enter_scene() and leaves the music alone.
  mSceneMap.clear();
  mDefaultId = -1;
  mCurrentId = -1;
  lua_State* L = game_lua_state();
  if (!L) return;
  if (index < 0) index = lua_gettop(L) + index + 1;
  lua_getfield(L, index, "def");
  const str def = lua_type(L, -1) == LUA_TSTRING ? str(lua_tostring(L, -1)) : str();
  lua_pop(L, 1);
  lua_pushnil(L);
  while (lua_next(L, index) != 0) {
    if (lua_istable(L, -1) && lua_type(L, -2) == LUA_TSTRING) {
      const str scene = lua_tostring(L, -2);
      const int32_t id = mManager.load_program_conf(L, lua_gettop(L));
      mSceneMap[scene] = id;
      // Without a def the first programme visited becomes the default, and lua_next promises no
      // order, so a group with several scenes should name one. A def that matches no programme
      // leaves the default at -1.
      if (mDefaultId == -1 && (def.IsEmpty() || def == scene)) mDefaultId = id;
    }
    lua_pop(L, 1);
  }
}

void music_map::enter_scene(const str& scene, bool immediate) {
  auto it = mSceneMap.find(scene);
  const int32_t id = it != mSceneMap.end() ? it->second : mDefaultId;
  // Two scenes that both fall back on the default share its id, so going from one to the other
  // does not restart the music.
  if (id == mCurrentId || id == 0) return;
  mCurrentId = id;
  // Selecting comes first: it fades out the old programme and makes the new one current, which is
  // the one music_play() starts from its first entry.
  mManager.select_context(id);
  mManager.music_play(0, immediate);
}

void music_map::scene_deleted() {
  // The programme that is playing is not spared here, unlike in load_programme(), so its songs
  // stop at once without a fade.
  for (const auto& [scene, id] : mSceneMap) mManager.remove_context(id);
  mSceneMap.clear();
  mCurrentId = 0;
  // The group's programmes are gone: the next entry into the group loads them again.
  mGroupKey = str();
  mDefaultId = -1;
}
