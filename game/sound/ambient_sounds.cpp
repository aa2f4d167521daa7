/*
 * Chooses each scene's sounds from two Lua globals: ambient_map gives a group and location,
 * patch_map the name of a music file. Ambient groups are loaded ahead by load_map, and on_scene
 * starts only a group already loaded. After that, update plays a random one-shot when the timer
 * fires. Music is instead loaded when its scene is entered.
 */
#include "sound/ambient_sounds.h"

#include <lua.hpp>

#include "base/game_random.h"
#include "base/game_script.h"
#include "core/file/fileindex.h"
#include "base/game_sound.h"

using QM50::str;

str join_with_underscore(const str& a, const str& b) { return a + "_" + b; }

ambient_sounds::ambient_sounds() {
  mTimer.reset();
  mTimer.set(13.0f, 3.0f);
}

ambient_sounds::~ambient_sounds() = default;

// Returns true once the scene has a table, even if its fields are not strings; those come back
// empty. On false the outputs are untouched. Each push is matched by a pop, leaving the Lua stack
// level.
bool ambient_sounds::read_entry(const str& scene, str* group, str* loc) const {
  lua_State* L = game_lua_state();
  if (!L) return false;
  lua_getfield(L, LUA_GLOBALSINDEX, "ambient_map");
  bool found = false;
  if (lua_istable(L, -1)) {
    lua_getfield(L, -1, scene.c_str());
    if (lua_istable(L, -1)) {
      found = true;
      lua_getfield(L, -1, "loc");
      *loc = lua_type(L, -1) == LUA_TSTRING ? str(lua_tostring(L, -1)) : str();
      lua_pop(L, 1);
      lua_getfield(L, -1, "group");
      *group = lua_type(L, -1) == LUA_TSTRING ? str(lua_tostring(L, -1)) : str();
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  lua_pop(L, 1);
  return found;
}

void ambient_sounds::load_map(const str& scene) {
  str group, loc;
  if (read_entry(scene, &group, &loc)) load_group(group, loc);
}

// Group "forest" with location "cave" gets the key "forest_cave", the loop of
// "sounds/ambient/forest/" and the one-shots of "sounds/ambient/forest/cave/". A key already
// loaded is skipped.
void ambient_sounds::load_group(const str& group, const str& loc) {
  const str key = join_with_underscore(group, loc);
  if (mGroups.count(key)) return;
  const str folder = "sounds/ambient/" + group + "/";
  group_record record;
  record.loop = std::make_unique<game_sound>();
  record.loop->load(folder + "loop.ogg", true, 0);
  // The location's one-shots: the files directly in its folder, in file index order.
  const str shots = folder + loc + "/";
  str name;
  while (QM50::FileIndexFindNext(shots, name, false)) {
    auto shot = std::make_unique<game_sound>();
    shot->load(name, false, 0);
    record.one_shots.push_back(std::move(shot));
  }
  mGroups.emplace(key, std::move(record));
}

void ambient_sounds::on_scene(const str& scene) {
  if (mCurrent) mCurrent->loop->stop();
  str group, loc;
  if (!read_entry(scene, &group, &loc)) return;
  auto it = mGroups.find(join_with_underscore(group, loc));
  if (it != mGroups.end()) {
    mCurrent = &it->second;
    mCurrent->loop->play();
  }
  mTimer.restart();
}

void ambient_sounds::update() {
  mTimer.update();
  if (!mTimer.take_fired() || !mCurrent) return;
  const int32_t n = int32_t(mCurrent->one_shots.size());
  if (n <= 0) return;
  mCurrent->one_shots[size_t(random_int(n))]->play();
  mTimer.restart();
}

patch_map::patch_map(std::function<str(const str&)> group_of) : mGroupOf(std::move(group_of)) {}

patch_map::~patch_map() = default;

void patch_map::on_scene(const str& scene) {
  str name;
  if (lua_State* L = game_lua_state()) {
    lua_getfield(L, LUA_GLOBALSINDEX, "patch_map");
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, scene.c_str());
      if (lua_type(L, -1) == LUA_TSTRING) name = lua_tostring(L, -1);
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
  }
  // Without a patch_map entry, the name comes from mGroupOf, or is the scene's own when no
  // function was given.
  if (name.IsEmpty()) name = mGroupOf ? mGroupOf(scene) : scene;
  // Scenes sharing a patch keep it playing without a restart. mPatch is tested too because stop()
  // leaves mPatchName set.
  if (name == mPatchName && mPatch) return;
  stop();
  mPatch = std::make_unique<game_sound>();
  mPatch->load("sounds/music/musicish/" + name + ".ogg", true, 1);
  mPatch->play();
  mPatchName = name;
}

void patch_map::stop() {
  if (mPatch) mPatch->stop();
  mPatch.reset();
}
