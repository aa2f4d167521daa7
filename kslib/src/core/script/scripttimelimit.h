#pragma once

#include <lua.hpp>

#include <atomic>
#include <cstdint>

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
  // One call into Lua (lua_pcall, lua_resume) on `state`. Inline and free of clock reads,
  // fences and read-modify-write operations: it brackets every native call into Lua.
  class TScope {
   public:
    explicit TScope(lua_State* state) {
      if (gMainThread < 0) [[unlikely]]
        FindMainThread();
      if (gMainThread == 0 || gLimitSeconds.load(std::memory_order_relaxed) <= 0) return;
      mWatched = true;
      const int depth = gDepth.load(std::memory_order_relaxed);
      if (depth == 0) {
        if (!gWatchdogStarted.load(std::memory_order_relaxed)) [[unlikely]]
          StartWatchdog();
        gHookRan.store(false, std::memory_order_relaxed);
        // Odd: a call runs.
        gCall.store(gCall.load(std::memory_order_relaxed) + 1, std::memory_order_release);
      }
      if (depth < kMaxDepth) gStates[depth].store(state, std::memory_order_relaxed);
      // The signal handler reads the depth, then the state at it.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      gDepth.store(depth + 1, std::memory_order_relaxed);
    }
    ~TScope() {
      if (!mWatched) return;
      const int depth = gDepth.load(std::memory_order_relaxed) - 1;
      // The depth goes down first: from here on a stop signal hooks the outer call's state,
      // not this one, so the check below sees every hook set on this state.
      gDepth.store(depth, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (gHookedDepth.load(std::memory_order_relaxed) == depth) [[unlikely]]
        RemoveHook(depth);
      if (depth < kMaxDepth) gStates[depth].store(nullptr, std::memory_order_relaxed);
      if (depth == 0) {
        // Even: no call.
        gCall.store(gCall.load(std::memory_order_relaxed) + 1, std::memory_order_release);
      }
    }
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    bool mWatched = false;
  };

  // lua_pcall bracketed by a TScope: the way native code calls into Lua. A stop then lands in
  // the innermost running call, and its hook goes when that call returns, so the call that
  // called it goes on.
  static int Call(lua_State* state, int nargs, int nresults, int handler) {
    TScope watched(state);
    return lua_pcall(state, nargs, nresults, handler);
  }

  static constexpr int32_t kDefaultSeconds = 20;
  // Seconds a main-thread call may run; 0 or less turns the limit off.
  static void SetLimit(int32_t seconds);
  static int32_t GetLimit();

 private:
  static constexpr int kMaxDepth = 64;
  static void FindMainThread();
  static void StartWatchdog();
  static void RemoveHook(int depth);

  // Main-thread call state, read by the watchdog and by the stop signal's handler. Only the
  // main thread writes the call serial, the depth and the states, so its stores need no
  // read-modify-write and no fence: the signal handler runs on the main thread itself, and the
  // watchdog only needs to see a serial and, a period later, whether it is still the same.
  static inline thread_local signed char gMainThread = -1;  // this thread is the main thread; -1 not known
  static inline std::atomic<int32_t> gLimitSeconds{kDefaultSeconds};
  static inline std::atomic<int> gDepth{0};
  static inline std::atomic<uint64_t> gCall{0};  // serial of the outermost call; odd while one runs
  static inline std::atomic<lua_State*> gStates[kMaxDepth] = {};
  static inline std::atomic<int> gHookedDepth{-1};  // the depth whose state carries the stop hook
  static inline std::atomic<bool> gHookRan{false};
  static inline std::atomic<bool> gWatchdogStarted{false};

  friend void OnScriptStopSignal(int);
  friend void ScriptStopHook(lua_State*, lua_Debug*);
  friend void WatchScripts();
};

}  // namespace QM50
