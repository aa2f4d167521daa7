#include "persist/saved_text.h"

#include <lua.hpp>

#include <algorithm>

#include "base/path_helper.h"
#include "core/base/debuglog.h"
#include "core/script/scriptsandbox.h"

using QM50::str;

bool push_saved_value(lua_State* L, const str& text, const str& name, const str& what) {
  if (!L) return false;
  if (text.ByteLength() > kMaxSavedTextBytes) {
    QM50::DebugLog(str::Format("pers: saved text %s cannot run: it holds %d bytes, more than the %d a saved table may",
                               what, text.ByteLength(), kMaxSavedTextBytes));
    lua_pushnil(L);
    return false;
  }
  const str chunk = "=" + what;
  // The text runs in a state of its own, with no function it can reach, interpreted within the
  // budgets of the sandbox: an endless loop or a runaway string ends as an error of this text.
  // Only the copy of what it defined comes onto L, with no call there, so L may as well be the
  // window script's coroutine, suspended in its wait.
  const int status = QM50::TScriptSandbox::Run(L, text.c_str(), size_t(text.ByteLength()), chunk.c_str());
  if (status != 0) {
    const char* message = lua_isstring(L, -1) ? lua_tostring(L, -1) : "unknown error";
    QM50::DebugLog(str::Format("pers: saved text %s cannot run: %s", what, message));
    lua_pop(L, 1);
    lua_pushnil(L);
    return false;
  }
  lua_pushstring(L, name.c_str());
  lua_rawget(L, -2);  // env, value
  lua_remove(L, -2);
  return true;
}

bool run_saved_text(lua_State* L, const str& text, const str& name, const str& what) {
  if (!L) return false;
  const int top = lua_gettop(L);
  const bool ok = push_saved_value(L, text, name, what);
  lua_setglobal(L, name.c_str());
  lua_settop(L, top);
  return ok;
}

bool pers_is_plain_name(const str& name) {
  const int n = name.ByteLength();
  if (n == 0) return false;
  const char* s = name.c_str();
  for (int i = 0; i < n; ++i) {
    const unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':') return false;
    if (c == '.' && i + 1 < n && s[i + 1] == '.') return false;
  }
  return true;
}

std::vector<str> saved_scene_list(lua_State* L, const str& text, const str& name, bool* dropped, bool log) {
  std::vector<str> scenes;
  if (dropped) *dropped = false;
  if (!L) return scenes;
  const int top = lua_gettop(L);
  auto drop = [&](const str& scene, const char* why) {
    if (dropped) *dropped = true;
    if (log)
      QM50::DebugLog(str::Format("pers: the saved scene list %s names \"%s\", %s; the entry is dropped", name,
                                 shortened_for_log(scene), why));
  };
  if (push_saved_value(L, text, name, name) && lua_istable(L, -1)) {
    lua_getfield(L, -1, "scenes");
    if (lua_istable(L, -1)) {
      for (int i = 1;; ++i) {
        lua_rawgeti(L, -1, i);
        if (lua_type(L, -1) != LUA_TSTRING) {
          lua_pop(L, 1);
          break;
        }
        size_t length = 0;
        const char* bytes = lua_tolstring(L, -1, &length);
        const str scene(bytes, int(length));
        lua_pop(L, 1);
        if (scene.IsEmpty()) break;
        if (!pers_is_plain_name(scene)) {
          drop(scene, "which is no scene name");
        } else if (get_path_helper().find("scenes/" + scene + "/scene.lua").IsEmpty()) {
          drop(scene, "a scene the content does not have");
        } else if (std::find(scenes.begin(), scenes.end(), scene) == scenes.end()) {
          scenes.push_back(scene);
        }
      }
    }
  }
  lua_settop(L, top);
  return scenes;
}
