#include "core/script/scripttimelimit.h"

#include <lua.hpp>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <thread>

#include "core/base/debuglog.h"
#include "core/base/str.h"

namespace QM50 {

namespace {

// The watchdog asks the main thread to install the stop hook through this signal: Lua allows a
// hook to be set from a signal handler of the thread that runs the state. Its default action
// is to ignore it, so a stray one does nothing.
constexpr int kStopSignal = SIGURG;

std::atomic<uint64_t> gStopCall{0};  // the call the watchdog asked to stop
std::atomic<bool> gStopAsked{false};
pthread_t gMainThreadHandle;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

void ScriptStopHook(lua_State* L, lua_Debug*) {
  // Stays set until the call it was set for returns: a script that catches the error cannot go
  // on running Lua code.
  if (!TScriptTimeLimit::gHookRan.exchange(true))
    DebugLog(str::Format<int>("Script stopped: it ran on the main thread for more than %d seconds",
                              TScriptTimeLimit::gLimitSeconds.load()));
  luaL_error(L, "script stopped: it ran past its time limit");
}

void OnScriptStopSignal(int) {
  using T = TScriptTimeLimit;
  if (!gStopAsked.exchange(false)) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int depth = T::gDepth.load(std::memory_order_relaxed);
  if (depth <= 0 || depth > T::kMaxDepth || T::gCall.load(std::memory_order_relaxed) != gStopCall.load() ||
      T::gHookedDepth.load() >= 0)
    return;
  lua_State* L = T::gStates[depth - 1].load(std::memory_order_relaxed);
  if (!L) return;
  T::gHookedDepth = depth - 1;
  // Every instruction, so that code which catches the stop fails at its next instruction; no
  // call events, so the error handlers (native functions) still run and log.
  lua_sethook(L, ScriptStopHook, LUA_MASKCOUNT, 1);
}

void WatchScripts() {
  using T = TScriptTimeLimit;
  uint64_t firedCall = 0;
  int fired = 0;
  bool reportedStuck = false;
  // The main thread reads no clock per call: a call's start is taken as the first look that
  // found it running (at most one period late, so a stop never comes early).
  uint64_t seenCall = 0;
  int64_t seenAt = 0;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int32_t limit = T::gLimitSeconds.load();
    const uint64_t call = T::gCall.load(std::memory_order_acquire);
    if ((call & 1) == 0) continue;
    const int64_t now = NowNs();
    if (call != seenCall) {
      seenCall = call;
      seenAt = now;
      continue;
    }
    if (limit <= 0) continue;
    if (call != firedCall) {
      firedCall = call;
      fired = 0;
      reportedStuck = false;
    }
    const double seconds = static_cast<double>(now - seenAt) / 1e9;
    // Asked again after every further period, for code that caught the first stop.
    if (seconds >= static_cast<double>(limit) * (fired + 1)) {
      ++fired;
      gStopCall = call;
      gStopAsked = true;
      pthread_kill(gMainThreadHandle, kStopSignal);
    } else if (fired > 0 && !reportedStuck && !T::gHookRan.load() &&
               seconds >= static_cast<double>(limit) * fired + 2.0) {
      reportedStuck = true;
      DebugLog(str::Format<int>(
          "A script has run on the main thread for more than %d seconds in compiled code, which cannot be stopped; "
          "a second termination request ends the program",
          limit));
    }
  }
}

void TScriptTimeLimit::FindMainThread() { gMainThread = syscall(SYS_gettid) == getpid() ? 1 : 0; }

void TScriptTimeLimit::StartWatchdog() {
  static std::once_flag once;
  std::call_once(once, [] {
    gMainThreadHandle = pthread_self();
    struct sigaction action {};
    action.sa_handler = OnScriptStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kStopSignal, &action, nullptr);
    std::thread(WatchScripts).detach();
  });
  gWatchdogStarted.store(true, std::memory_order_relaxed);
}

void TScriptTimeLimit::RemoveHook(int depth) {
  if (depth < kMaxDepth)
    if (lua_State* L = gStates[depth].load(std::memory_order_relaxed)) lua_sethook(L, nullptr, 0, 0);
  gHookedDepth.store(-1, std::memory_order_relaxed);
}

void TScriptTimeLimit::SetLimit(int32_t seconds) { gLimitSeconds = seconds; }

int32_t TScriptTimeLimit::GetLimit() { return gLimitSeconds.load(); }

}  // namespace QM50
