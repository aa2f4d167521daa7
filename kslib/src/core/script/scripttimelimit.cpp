#include "core/script/scripttimelimit.h"

#include <lua.hpp>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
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
constexpr int kMaxDepth = 64;

std::atomic<int32_t> gLimitSeconds{TScriptTimeLimit::kDefaultSeconds};

// Main-thread call state, read by the watchdog and by the signal handler.
std::atomic<int> gDepth{0};
std::atomic<uint64_t> gCall{0};       // serial of the outermost call; odd while one runs
std::atomic<int64_t> gCallStart{0};   // its start, steady clock nanoseconds
std::atomic<lua_State*> gStates[kMaxDepth];
std::atomic<uint64_t> gStopCall{0};   // the call the watchdog asked to stop
std::atomic<bool> gStopAsked{false};
std::atomic<int> gHookedDepth{-1};    // the depth whose state carries the stop hook
std::atomic<bool> gHookRan{false};
pthread_t gMainThread;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

bool OnMainThread() {
  thread_local const bool main = syscall(SYS_gettid) == getpid();
  return main;
}

void StopHook(lua_State* L, lua_Debug*) {
  // Stays set until the call it was set for returns: a script that catches the error cannot go
  // on running Lua code.
  if (!gHookRan.exchange(true))
    DebugLog(str::Format<int>("Script stopped: it ran on the main thread for more than %d seconds", gLimitSeconds.load()));
  luaL_error(L, "script stopped: it ran past its time limit");
}

void OnStopSignal(int) {
  if (!gStopAsked.exchange(false)) return;
  const int depth = gDepth.load();
  if (depth <= 0 || depth > kMaxDepth || gCall.load() != gStopCall.load() || gHookedDepth.load() >= 0) return;
  lua_State* L = gStates[depth - 1].load();
  if (!L) return;
  gHookedDepth = depth - 1;
  // Every instruction, so that code which catches the stop fails at its next instruction; no
  // call events, so the error handlers (native functions) still run and log.
  lua_sethook(L, StopHook, LUA_MASKCOUNT, 1);
}

void Watch() {
  uint64_t firedCall = 0;
  int fired = 0;
  bool reportedStuck = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const int32_t limit = gLimitSeconds.load();
    const uint64_t call = gCall.load();
    const int64_t start = gCallStart.load();
    if (limit <= 0 || (call & 1) == 0 || start == 0) continue;
    if (call != firedCall) {
      firedCall = call;
      fired = 0;
      reportedStuck = false;
    }
    const double seconds = static_cast<double>(NowNs() - start) / 1e9;
    // Asked again after every further period, for code that caught the first stop.
    if (seconds >= static_cast<double>(limit) * (fired + 1)) {
      ++fired;
      gStopCall = call;
      gStopAsked = true;
      pthread_kill(gMainThread, kStopSignal);
    } else if (fired > 0 && !reportedStuck && !gHookRan.load() && seconds >= static_cast<double>(limit) * fired + 2.0) {
      reportedStuck = true;
      DebugLog(str::Format<int>(
          "A script has run on the main thread for more than %d seconds in compiled code, which cannot be stopped; "
          "a second termination request ends the program",
          limit));
    }
  }
}

void StartWatchdog() {
  static std::once_flag once;
  std::call_once(once, [] {
    gMainThread = pthread_self();
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kStopSignal, &action, nullptr);
    std::thread(Watch).detach();
  });
}

}  // namespace

TScriptTimeLimit::TScope::TScope(lua_State* state) {
  if (!OnMainThread() || gLimitSeconds.load() <= 0) return;
  mWatched = true;
  const int depth = gDepth.load();
  if (depth == 0) {
    StartWatchdog();
    gHookRan = false;
    gCallStart = NowNs();
    gCall.fetch_add(1);  // odd: a call runs
  }
  if (depth < kMaxDepth) gStates[depth] = state;
  gDepth = depth + 1;
}

TScriptTimeLimit::TScope::~TScope() {
  if (!mWatched) return;
  const int depth = gDepth.load() - 1;
  if (gHookedDepth.load() == depth && depth < kMaxDepth) {
    if (lua_State* L = gStates[depth].load()) lua_sethook(L, nullptr, 0, 0);
    gHookedDepth = -1;
  }
  if (depth < kMaxDepth) gStates[depth] = nullptr;
  gDepth = depth;
  if (depth == 0) {
    gCallStart = 0;
    gCall.fetch_add(1);  // even: no call
  }
}

void TScriptTimeLimit::SetLimit(int32_t seconds) { gLimitSeconds = seconds; }

int32_t TScriptTimeLimit::GetLimit() { return gLimitSeconds.load(); }

}  // namespace QM50
