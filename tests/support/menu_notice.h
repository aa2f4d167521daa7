#pragma once

// The notice the running game's main menu shows once it is up (a session that cannot save,
// players lost to a damaged file, players out of reach), met as a player meets it: waited for,
// the string-table key of its body read, then closed with its button.

#include <lua.hpp>

#include <string>

#include "base/game_script.h"
#include "core/window/window.h"
#include "support/game_run.h"
#include "support/run_steps.h"

namespace game_run {

class TMenuNotice {
 public:
  // Called once a frame from the test's draw callback, in one step of the run: true once the
  // menu is up and either its notice came and was closed, or the menu took clicks with none
  // over it (a notice comes before the menu has faded in). A stage that does not come within
  // its limit fails the run through steps.
  template <typename Steps>
  bool Step(Steps& steps) {
    switch (mStage) {
      case kWaiting:
        if (!find_window("menu_window")) return steps.Until(false, 4000, "the menu did not come");
        if (find_window("game_req_window")) {
          mShown = true;
          mBody = DialogBody();
          mStage = kClosing;
          return false;
        }
        if (!MenuTakesClicks()) return steps.Until(false, 4000, "the menu did not take clicks");
        mStage = kDone;
        return true;
      case kClosing:
        if (QM50::TWindow* ok = find_window("game_req_window") ? find_window("button1") : nullptr) {
          if (steps.Every(40)) {
            const QM50::TRect rc = ok->GetGlobalRect();
            Click((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
          }
          return steps.Until(false, 6000, "the notice did not close");
        }
        mStage = kDone;
        return true;
      default:
        return true;
    }
  }
  bool Shown() const { return mShown; }
  // The body's string-table key, as the game handed it to the requester's script.
  const std::string& Body() const { return mBody; }

 private:
  static std::string DialogBody() {
    std::string body;
    lua_State* L = game_lua_state();
    lua_getglobal(L, "gDialogTable");
    if (lua_istable(L, -1)) {
      lua_getfield(L, -1, "body");
      if (const char* text = lua_tostring(L, -1)) body = text;
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return body;
  }

  enum { kWaiting, kClosing, kDone } mStage = kWaiting;
  bool mShown = false;
  std::string mBody;
};

}  // namespace game_run
