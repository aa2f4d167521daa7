#pragma once

#include <lua.hpp>

#include <atomic>
#include <cstdint>

namespace QM50 {

// The time limit of scripts run on the main thread. Every call from native code into Lua on
// the main thread is bracketed by a TScope; a watchdog thread looks at the calls running, and
// once one has run past the limit (the innermost such call: one that merely calls short
// inner calls again and again is the one that ran too long; its time is the clock's less the
// time the main thread stood ready to run while other programs had the processors, so a
// loaded machine that slows a script down does not stop it, and less the time the whole process
// stood stopped (SIGSTOP or Ctrl+Z, a debugger, a frozen control group), which the watchdog sees
// as a look that came far later than its period), its Lua code is stopped at its
// next interpreted instruction with the log line "Script stopped: it ran on the main thread
// for more than N seconds" and a Lua error, raised again at every instruction until the stop
// is over. The stop is over when that call returns, or, inside it, when a callback runner
// (MarkCallbackRunner) runs again: a message loop that runs each command in a protected call
// of its own loses that command only, and goes on. Code compiled by the JIT does not look at
// hooks: native functions bound for scripts look at the stop as they start (CheckStop) and
// raise its error themselves, so a compiled loop that calls one is stopped there; a compiled
// loop that calls none is stopped once it leaves compiled code; while it does not, the watchdog
// logs that once, and when it still has not once the call has kept the main thread's processor
// busy for the limit and ten seconds more (the clock would also count the time a loaded machine
// gave to others), the program ends as on a second termination request, with a log line naming
// the script (a frozen program would leave the player stuck for good; what was saved stays).
// Calls on other threads are not watched.
class TScriptTimeLimit {
 public:
  // One call into Lua (lua_pcall, lua_resume) on `state`. Inline and free of clock reads,
  // fences and read-modify-write operations: it brackets every native call into Lua. The
  // depth it ran at is put back when it ends, so a coroutine that switched away from inside
  // nested calls (its C stack suspended) leaves no depth behind.
  class TScope {
   public:
    explicit TScope(lua_State* state) {
      if (gMainThread < 0) [[unlikely]]
        FindMainThread();
      if (gMainThread == 0 || gLimitSeconds.load(std::memory_order_relaxed) <= 0) return;
      const int depth = gDepth.load(std::memory_order_relaxed);
      mDepth = depth;
      if (depth == 0) {
        if (!gWatchdogStarted.load(std::memory_order_relaxed)) [[unlikely]]
          StartWatchdog();
        // Odd: a call runs.
        gCall.store(gCall.load(std::memory_order_relaxed) + 1, std::memory_order_release);
      }
      if (depth < kMaxDepth) {
        gStates[depth].store(state, std::memory_order_relaxed);
        gEntries = gEntries + 1;
        gSerials[depth].store(gEntries, std::memory_order_relaxed);
      }
      // The signal handler reads the depth, then the state and serial at it.
      std::atomic_signal_fence(std::memory_order_seq_cst);
      gDepth.store(depth + 1, std::memory_order_relaxed);
    }
    ~TScope() {
      if (mDepth < 0) return;
      const int depth = mDepth;
      // The depth goes down first: from here on a stop signal hooks an outer call, not this
      // one, so the check below sees every hook set for this call or a call inside it.
      gDepth.store(depth, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (gHookedDepth.load(std::memory_order_relaxed) >= depth) [[unlikely]]
        RemoveHook();
      if (depth < kMaxDepth) gStates[depth].store(nullptr, std::memory_order_relaxed);
      if (depth == 0) {
        // Even: no call.
        gCall.store(gCall.load(std::memory_order_relaxed) + 1, std::memory_order_release);
      }
    }
    TScope(const TScope&) = delete;
    TScope& operator=(const TScope&) = delete;

   private:
    int mDepth = -1;  // the depth this call runs at; -1 not watched
  };

  // lua_pcall bracketed by a TScope: the way native code calls into Lua. A stop then lands in
  // the innermost call that ran too long, and its hook goes when that call returns, so the
  // call that called it goes on.
  static int Call(lua_State* state, int nargs, int nresults, int handler) {
    TScope watched(state);
    return lua_pcall(state, nargs, nresults, handler);
  }

  // Marks the Lua function on top of the stack (popped) as a callback runner: a function that
  // calls each callback in a protected call of its own. A stop in a callback it called is
  // over once the runner runs again, so the runner (and whatever called it) goes on.
  static void MarkCallbackRunner(lua_State* state);

  // Called by a native function bound for scripts as it starts. While a stop is under way on
  // the main thread, the call raises the stop's error (as the stop hook would at the next
  // instruction), unless its caller is a callback runner, for which the stop is over, or its
  // first argument is the stop's message (an error handler such as _ALERT reporting the stop).
  // One relaxed load when no stop is under way.
  static void CheckStop(lua_State* state) {
    if (gHookedState.load(std::memory_order_relaxed) != nullptr) [[unlikely]]
      StopNativeCall(state);
  }

  static constexpr int32_t kDefaultSeconds = 20;
  // Seconds a main-thread call may run; 0 or less turns the limit off.
  static void SetLimit(int32_t seconds);
  static int32_t GetLimit();

 private:
  static constexpr int kMaxDepth = 64;
  static void FindMainThread();
  static void StartWatchdog();
  static void RemoveHook();
  static void StopNativeCall(lua_State* state);
  // Logs the stop (once per stop) and raises its error in state.
  static void RaiseStop(lua_State* state);

  // Main-thread call state, read by the watchdog and by the stop signal's handler. Only the
  // main thread writes the call serial, the depth, the states and the serials, so its stores
  // need no read-modify-write and no fence: the signal handler runs on the main thread itself,
  // and the watchdog only needs to see a serial and, a period later, whether it is the same.
  static inline thread_local signed char gMainThread = -1;  // this thread is the main thread; -1 not known
  static inline std::atomic<int32_t> gLimitSeconds{kDefaultSeconds};
  static inline std::atomic<int> gDepth{0};
  static inline std::atomic<uint64_t> gCall{0};  // serial of the outermost call; odd while one runs
  static inline std::atomic<lua_State*> gStates[kMaxDepth] = {};
  static inline uint64_t gEntries = 0;  // calls entered so far (main thread only)
  static inline std::atomic<uint64_t> gSerials[kMaxDepth] = {};  // entry number of the call at each depth
  static inline std::atomic<int> gHookedDepth{-1};  // depth of the call being stopped; -1 none
  static inline std::atomic<lua_State*> gHookedState{nullptr};  // the state the stop hook was set on
  static inline std::atomic<bool> gHookRan{false};
  static inline std::atomic<bool> gWatchdogStarted{false};

  friend void OnScriptStopSignal(int);
  friend void ScriptStopHook(lua_State*, lua_Debug*);
  friend void WatchScripts();
};

}  // namespace QM50
