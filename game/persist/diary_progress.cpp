#include "persist/diary_progress.h"

#include <lua.hpp>

#include "base/game_host.h"
#include "core/base/debuglog.h"
#include "persist/profiles.h"

using QM50::str;

namespace {

diary_progress* gInstance = nullptr;

// The text of element n of the table at index t; empty when it is no text or number.
str text_at(lua_State* L, int t, int n) {
  lua_rawgeti(L, t, n);
  str out = lua_isstring(L, -1) ? str(lua_tostring(L, -1)) : str();
  lua_pop(L, 1);
  return out;
}

float number_at(lua_State* L, int t, int n) {
  lua_rawgeti(L, t, n);
  const lua_Number v = lua_isnumber(L, -1) ? lua_tonumber(L, -1) : 0.0;
  lua_pop(L, 1);
  return float(v);
}

}  // namespace

diary_progress::diary_progress() { gInstance = this; }

diary_progress::~diary_progress() {
  if (gInstance == this) gInstance = nullptr;
}

diary_progress* diary_progress::instance() { return gInstance; }

void diary_progress::init(lua_State* L) {
  if (!L) L = game_lua_state();
  mAreas.clear();
  if (L) {
    lua_getglobal(L, "areas");
    if (lua_istable(L, -1)) {
      const int t = lua_gettop(L);
      lua_pushnil(L);
      while (lua_next(L, t) != 0) {
        // key at -2, value at -1
        if (lua_type(L, -2) == LUA_TSTRING && lua_istable(L, -1)) {
          const int e = lua_gettop(L);
          diary_area_def def;
          def.name = lua_tostring(L, -2);
          def.x = number_at(L, e, 1);
          def.y = number_at(L, e, 2);
          def.picture = text_at(L, e, 3);
          def.weather = text_at(L, e, 4);
          lua_getfield(L, e, "permanent");
          def.permanent = lua_toboolean(L, -1) != 0;
          lua_pop(L, 1);
          lua_getfield(L, e, "chapters");
          if (lua_istable(L, -1)) {
            const int c = lua_gettop(L);
            for (int n = 1;; ++n) {
              lua_rawgeti(L, c, n);
              const bool more = lua_isstring(L, -1) != 0;
              if (more) def.chapters.emplace_back(lua_tostring(L, -1));
              lua_pop(L, 1);
              if (!more) break;
            }
          }
          lua_pop(L, 1);
          mAreas.push_back(std::move(def));
        } else {
          QM50::DebugLog(str("diary_progress: an entry of the table 'areas' is no named table; it is left out"));
        }
        lua_pop(L, 1);
      }
    } else {
      QM50::DebugLog(str("diary_progress: no table 'areas'; the diary has no areas"));
    }
    lua_pop(L, 1);
  }
  reload_user_data();
}

void diary_progress::reload_user_data() {
  profiles* store = game_profiles();
  mCurrentArea = store ? store->get_user_str("current_area", str()) : str();
}

int diary_progress::area_index(const str& name) const {
  for (size_t i = 0; i < mAreas.size(); ++i)
    if (mAreas[i].name == name) return int(i);
  return -1;
}

void diary_progress::set_current_area(const str& name) {
  mCurrentArea = name;
  if (profiles* store = game_profiles()) store->set_user_str("current_area", name);
}

void diary_progress::enable_note(const str& name, bool) {
  if (name.IsEmpty() || note_enabled(name)) return;
  mNotes.push_back(name);
}

bool diary_progress::note_enabled(const str& name) const {
  for (const str& n : mNotes)
    if (n == name) return true;
  return false;
}
