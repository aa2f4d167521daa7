#include "sound/music_map.h"

#include <lua.hpp>

#include "base/debug_output.h"
#include "base/game_host.h"
#include "sound/music_manager.h"

using QM50::str;

music_map::music_map(music_manager& manager, lua_State* L) : mManager(manager), mLua(L) {}

music_map::~music_map() {
  if (mLua && mTableRef != LUA_NOREF) luaL_unref(mLua, LUA_REGISTRYINDEX, mTableRef);
}

void music_map::load() {
  game_run_script("scenes/music_map.lua");
  take_table();
}

void music_map::take_table() {
  if (!mLua) return;
  if (mTableRef != LUA_NOREF) luaL_unref(mLua, LUA_REGISTRYINDEX, mTableRef);
  lua_getfield(mLua, LUA_GLOBALSINDEX, "music_map");
  if (!lua_istable(mLua, -1)) debug_log("music", "scenes/music_map.lua defines no table music_map");
  mTableRef = luaL_ref(mLua, LUA_REGISTRYINDEX);
}

void music_map::on_scene(const str& group) {
  if (group == mGroupKey || !mLua) return;
  mGroupKey = group;
  lua_rawgeti(mLua, LUA_REGISTRYINDEX, mTableRef);
  if (!lua_istable(mLua, -1)) {
    lua_pop(mLua, 1);
    return;
  }
  const int map = lua_gettop(mLua);
  str key = group;
  // A text value names the group whose programmes to use instead (followed once).
  lua_getfield(mLua, map, group.c_str());
  if (lua_type(mLua, -1) == LUA_TSTRING && lua_objlen(mLua, -1) > 0) key = lua_tostring(mLua, -1);
  lua_pop(mLua, 1);
  lua_getfield(mLua, map, key.c_str());
  if (!lua_istable(mLua, -1)) {
    lua_pop(mLua, 1);
    lua_getfield(mLua, map, "default");
  }
  if (lua_istable(mLua, -1))
    load_programme(lua_gettop(mLua));
  else
    debug_log("music", "music_map has no programmes for %s and no default", group.c_str());
  lua_pop(mLua, 2);
}

void music_map::load_programme(int index) {
  mSceneMap.clear();
  mDefaultId = -1;
  if (index < 0) index = lua_gettop(mLua) + index + 1;
  lua_getfield(mLua, index, "def");
  const str def = lua_type(mLua, -1) == LUA_TSTRING ? str(lua_tostring(mLua, -1)) : str();
  lua_pop(mLua, 1);
  lua_pushnil(mLua);
  while (lua_next(mLua, index) != 0) {
    if (lua_istable(mLua, -1) && lua_type(mLua, -2) == LUA_TSTRING) {
      const str scene = lua_tostring(mLua, -2);
      const int32_t id = mManager.load_program_conf(mLua, lua_gettop(mLua));
      mSceneMap[scene] = id;
      if (mDefaultId == -1 && (def.IsEmpty() || def == scene)) mDefaultId = id;
    }
    lua_pop(mLua, 1);
  }
  mCurrentId = -1;
}

void music_map::enter_scene(const str& scene, bool immediate) {
  auto it = mSceneMap.find(scene);
  const int32_t id = it != mSceneMap.end() ? it->second : mDefaultId;
  if (id == mCurrentId || id == 0) return;
  mCurrentId = id;
  mManager.select_context(id);
  mManager.music_play(0, immediate);
}

void music_map::scene_deleted() {
  for (const auto& [scene, id] : mSceneMap) mManager.remove_context(id);
  mSceneMap.clear();
  mCurrentId = 0;
}
