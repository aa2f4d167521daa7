/*
 * Plays a requested cut-scene by building a Lua command and handing it to the window manager as a
 * script message. A request only stores the name and whether the player has viewed it; the next
 * update clears the name, records a first viewing in the profile and sends the command. One name
 * is held at a time, so a second request before the update replaces the first.
 */
#include "board/flash_splash.h"

#include <lua.hpp>

#include <string>

#include "base/game_flags.h"
#include "base/game_host.h"
#include "base/game_script.h"
#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/script.h"
#include "core/window/windowmanager.h"
#include "persist/profiles.h"

using QM50::str;

namespace {

// Made once per showing with the file name and the abort choice as arguments (never spliced
// into the text); it returns the command the window script runs. The default style is given
// back once the splash is over.
constexpr const char* kSplashCommand =
    "local name, abort = ...\n"
    "return function()\n"
    "  local before = gCurrentDefaultStyle\n"
    "  local style = abort and style_input_abort or style_input_no_abort\n"
    "  SetDefaultStyle(style or { disableAbort = not abort, parent = before })\n"
    "  DisplaySplash(name, \"\", 0)\n"
    "  SetDefaultStyle(before)\n"
    "end\n";

str viewed_list() {
  profiles* store = game_profiles();
  return store ? store->get_user_str("viewed_files", "") : str();
}

}  // namespace

flash_splash::flash_splash() {
  QM50::TScript* script = game_script();
  // Read once: a later change of cheat mode or of the script number has no effect on this object.
  mSkip = is_cheat_mode() && script && script->GetGlobalNumber("skip_animations_numeric") != 0;
}

void flash_splash::request(str file) {
  if (mSkip) return;
  mName = file;
  // Looked up now, before update adds the name to the list, so a first showing still counts as
  // unviewed.
  mViewed = was_viewed(file);
}

bool flash_splash::was_viewed(const str& file) {
  if (file.IsEmpty()) return false;
  const std::string name = file.c_str();
  const std::string list = viewed_list().c_str();
  // Whole names; a name without a folder also matches a viewed name that has one.
  const bool bare = name.find('/') == std::string::npos;
  // at stands on the "|" before an entry: in "|a/x|y" the next one is found at 4, "a/x" is cut
  // out, and at moves to 4.
  size_t at = 0;
  while (at < list.size()) {
    size_t end = list.find('|', at + 1);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(at + 1, end - at - 1);
    if (entry == name) return true;
    // "x" matches "a/x" but not "a/bx", because the character before the matching end must be a
    // slash.
    if (bare && entry.size() > name.size() && entry.compare(entry.size() - name.size(), name.size(), name) == 0 &&
        entry[entry.size() - name.size() - 1] == '/')
      return true;
    at = end;
  }
  return false;
}

void flash_splash::mark_viewed(const str& file) {
  profiles* store = game_profiles();
  if (!store) return;
  // Appends without looking for a duplicate; update calls this only when the request found the
  // name unviewed.
  store->set_user_str("viewed_files", store->get_user_str("viewed_files", "") + "|" + file);
}

void flash_splash::update() {
  if (mName.IsEmpty()) return;
  const str name = mName;
  // Cleared before anything can fail, so a cut-scene that cannot be shown is not tried again every
  // frame.
  mName = str();
  if (!mViewed) mark_viewed(name);
  QM50::TWindowManager* windows = QM50::TWindowManager::Instance();
  lua_State* L = game_lua_state();
  if (!windows || !L) {
    QM50::DebugLog(str::Format("flash_splash: no window script; '%s' is not shown", name));
    return;
  }
  if (luaL_loadbuffer(L, kSplashCommand, std::char_traits<char>::length(kSplashCommand), "=flash_splash") != 0) {
    QM50::DebugLog(str::Format("flash_splash: %s", lua_tostring(L, -1)));
    lua_pop(L, 1);
    return;
  }
  lua_pushlstring(L, name.c_str(), static_cast<size_t>(name.ByteLength()));
  lua_pushboolean(L, mViewed ? 1 : 0);
  if (lua_pcall(L, 2, 1, 0) != 0 || !lua_isfunction(L, -1)) {
    QM50::DebugLog("flash_splash: the splash command could not be made");
    // One value lies on the stack either way, the error message or a result that is no function.
    lua_pop(L, 1);
    return;
  }
  QM50::TLuaFunction command(L);  // pops the function
  windows->OnScriptMessage(nullptr, &command);
}
