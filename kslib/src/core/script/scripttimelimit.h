#pragma once

#include <cstdint>

struct lua_State;

namespace QM50 {

// The time limit of scripts run on the main thread. Every call from native code into Lua on
// the main thread is bracketed by a TScope; a watchdog thread looks at the outermost call, and
// once it has run past the limit, the running Lua code is stopped at its next interpreted
// instruction with the log line "Script stopped: it ran on the main thread for more than N
// seconds" and a Lua error. Code compiled by the JIT does not look at hooks: such a loop cannot
// be stopped, which the watchdog logs once (the program still ends on a second termination
// request). Calls on other threads are not watched.
class TScriptTimeLimit {
 public:
  // One call into Lua (lua_pcall, lua_resume) on `state`.
  class TScope {
   public:
    explicit TScope(lua_State* state);
    ~TScope();
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    bool mWatched = false;
  };

  static constexpr int32_t kDefaultSeconds = 20;
  // Seconds a main-thread call may run; 0 or less turns the limit off.
  static void SetLimit(int32_t seconds);
  static int32_t GetLimit();
};

}  // namespace QM50
