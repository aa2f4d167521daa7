#include "core/script/scripttimelimit.h"

#include <fcntl.h>
#include <lua.hpp>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "core/base/debuglog.h"
#include "core/base/str.h"

namespace QM50 {

namespace {

// The watchdog asks the main thread to install the stop hook through this signal: Lua allows a
// hook to be set from a signal handler of the thread that runs the state. Its default action
// is to ignore it, so a stray one does nothing.
constexpr int kStopSignal = SIGURG;

// The call the watchdog asked to stop: its depth and its entry number.
std::atomic<int> gStopDepth{-1};
std::atomic<uint64_t> gStopSerial{0};
std::atomic<bool> gStopAsked{false};
pthread_t gMainThreadHandle;
pid_t gMainThreadId = 0;

// The stop's error message.
constexpr char kStopMessage[] = "script stopped: it ran past its time limit";

// A stop unheeded (compiled code that never leaves) ends the program once the call has kept
// the main thread busy for the limit and this many seconds more of processor time. Processor
// time, not time on the clock: a loaded machine slows the loop's own clock as much as the
// loop, so a long loop that does end is never cut for the load, while a stuck one on an idle
// machine ends this many seconds after the limit.
constexpr int64_t kStuckCpuMarginSeconds = 10;
// Where the main thread's processor clock cannot be read: seconds of the clock a stop may go
// unheeded, as long again as the default limit (a long loop on a loaded machine must not be cut).
constexpr int64_t kStuckEndSeconds = TScriptTimeLimit::kDefaultSeconds;

// How often the watchdog looks at the calls.
constexpr int64_t kPeriodNs = 200000000;
// A look that comes this much later than its period, beyond what the main thread waited for a
// processor meanwhile, comes after the whole process stood stopped (SIGSTOP or Ctrl+Z, a
// debugger, a frozen control group): no script could run then, and the time is no call's.
constexpr int64_t kStoppedLateNs = 1000000000;

// Registry key of the table of callback runners (weak keys).
const char kCallbackRunners = 0;

int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The processor time the thread of the clock has used, in nanoseconds; -1 when unreadable.
int64_t CpuNs(clockid_t clock) {
  timespec t {};
  if (clock_gettime(clock, &t) != 0) return -1;
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// The time the thread has stood ready to run while others had the processors, in nanoseconds,
// from the scheduler's statistics ("<time run> <time waited> <slices>"); -1 when unreadable.
int64_t WaitedNs(pid_t thread) {
  char path[64];
  std::snprintf(path, sizeof path, "/proc/self/task/%d/schedstat", int(thread));
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  char text[96];
  const ssize_t n = read(fd, text, sizeof text - 1);
  close(fd);
  if (n <= 0) return -1;
  text[n] = '\0';
  unsigned long long run = 0, waited = 0;
  if (std::sscanf(text, "%llu %llu", &run, &waited) != 2) return -1;
  return int64_t(waited);
}

// Whether the function running at the level of L (0 the running one) is a callback runner.
bool AtCallbackRunner(lua_State* L, int level = 0) {
  lua_Debug ar;
  if (!lua_getstack(L, level, &ar) || !lua_getinfo(L, "f", &ar)) return false;
  lua_pushlightuserdata(L, const_cast<char*>(&kCallbackRunners));
  lua_rawget(L, LUA_REGISTRYINDEX);
  bool runner = false;
  if (lua_istable(L, -1)) {
    lua_pushvalue(L, -2);
    lua_rawget(L, -2);
    runner = lua_toboolean(L, -1) != 0;
    lua_pop(L, 1);
  }
  lua_pop(L, 2);
  return runner;
}

// Where the stuck state runs, as "<chunk>:<line>" of its innermost Lua function: read while its
// thread is held in compiled code that calls nothing (no frame changes and no collection run
// meanwhile), with the read-only parts of the debug interface only.
std::string StuckScript(lua_State* L) {
  if (!L) return "an unknown script";
  lua_Debug ar;
  for (int level = 0; level < 64 && lua_getstack(L, level, &ar); ++level) {
    if (!lua_getinfo(L, "Sl", &ar) || !ar.what || std::string_view(ar.what) == "C") continue;
    std::string where = ar.short_src;
    if (ar.currentline > 0) where += ":" + std::to_string(ar.currentline);
    return "the script " + where;
  }
  return "an unknown script";
}

// Ends the program as a second termination request does: what was saved is in the files
// whole (each save is one transaction), and the next start resumes it.
[[noreturn]] void EndStuckProgram(lua_State* L, int32_t limit) {
  const std::string where = StuckScript(L);
  const std::string line = "A script has run on the main thread for more than " + std::to_string(limit) +
                           " seconds in compiled code and cannot be stopped (" + where +
                           "): the program ends; what was saved stays and the next start resumes it";
  DebugLog(str(line.c_str()));
  const std::string text = line + "\n";
  const ssize_t n = write(STDERR_FILENO, text.data(), text.size());
  (void)n;
  signal(SIGTERM, SIG_DFL);
  kill(getpid(), SIGTERM);
  for (;;) pause();
}

}  // namespace

void TScriptTimeLimit::RaiseStop(lua_State* L) {
  if (!gHookRan.exchange(true))
    DebugLog(str::Format<int>("Script stopped: it ran on the main thread for more than %d seconds",
                              gLimitSeconds.load()));
  luaL_error(L, "%s", kStopMessage);
}

void ScriptStopHook(lua_State* L, lua_Debug*) {
  // Back in the runner of the callback that was stopped: the stop is over, the runner goes on.
  if (AtCallbackRunner(L)) {
    TScriptTimeLimit::RemoveHook();
    return;
  }
  // Otherwise it stays set until the stop is over: a script that catches the error cannot go
  // on running Lua code.
  TScriptTimeLimit::RaiseStop(L);
}

void OnScriptStopSignal(int) {
  using T = TScriptTimeLimit;
  if (!gStopAsked.exchange(false)) return;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  const int depth = T::gDepth.load(std::memory_order_relaxed);
  const int target = gStopDepth.load();
  // Only the call the watchdog saw, if it still runs, and only when no stop is under way.
  if (target < 0 || target >= depth || target >= T::kMaxDepth ||
      T::gSerials[target].load(std::memory_order_relaxed) != gStopSerial.load() || T::gHookedState.load() != nullptr)
    return;
  lua_State* L = T::gStates[target].load(std::memory_order_relaxed);
  if (!L) return;
  T::gHookRan = false;
  T::gHookedState = L;
  T::gHookedDepth = target;
  // Every instruction, so that code which catches the stop fails at its next instruction; no
  // call events, so the error handlers (native functions) still run and log.
  lua_sethook(L, ScriptStopHook, LUA_MASKCOUNT, 1);
}

void WatchScripts() {
  using T = TScriptTimeLimit;
  // Per depth: the call last seen there and since when it counts, in the main thread's own time
  // (below): when it was first seen, at most one period late, so a stop never comes early; or
  // when it was last asked to stop.
  struct TSeen {
    uint64_t serial = 0;
    int64_t since = 0;
    int64_t cpuSince = 0;  // the main thread's processor time when the call was first seen
  };
  TSeen seen[T::kMaxDepth];
  clockid_t mainCpu {};
  const bool cpuReadable = pthread_getcpuclockid(gMainThreadHandle, &mainCpu) == 0 && CpuNs(mainCpu) >= 0;
  // A call's time is the main thread's own: the clock less the time the thread stood ready while
  // other programs had the processors. A loaded machine slows a script down without making it
  // any more endless; a script that waits (on the disk, in a sleep) spends its own time. Where
  // the scheduler's statistics cannot be read, the clock alone.
  int64_t waited = std::max<int64_t>(WaitedNs(gMainThreadId), 0);
  // The time the process stood stopped so far: a call's time is also less that. Live time is the
  // clock's less it.
  int64_t stopped = 0;
  int64_t lastLook = NowNs();
  int64_t lastWaited = waited;
  uint64_t askedSerial = 0;  // the last call asked to stop, and when
  int askedDepth = -1;
  int64_t firstAskedAt = 0;  // live time when the call last asked was first asked to stop
  bool reportedStuck = false;
  for (;;) {
    std::this_thread::sleep_for(std::chrono::nanoseconds(kPeriodNs));
    const int32_t limit = T::gLimitSeconds.load();
    const uint64_t call = T::gCall.load(std::memory_order_acquire);
    const int depth = (call & 1) == 0 ? 0 : std::min(T::gDepth.load(std::memory_order_relaxed), T::kMaxDepth);
    const int64_t now = NowNs();
    const int64_t cpuNow = cpuReadable ? CpuNs(mainCpu) : -1;
    waited = std::max(waited, WaitedNs(gMainThreadId));
    const int64_t late = now - lastLook - kPeriodNs - (waited - lastWaited);
    if (late >= kStoppedLateNs) stopped += late;
    lastLook = now;
    lastWaited = waited;
    const int64_t live = now - stopped;
    const int64_t own = live - waited;
    for (int d = 0; d < T::kMaxDepth; ++d) {
      const uint64_t serial = d < depth ? T::gSerials[d].load(std::memory_order_relaxed) : 0;
      if (serial != seen[d].serial) seen[d] = {serial, own, cpuNow};
    }
    if (limit <= 0 || depth == 0) continue;
    const int64_t limitNs = int64_t(limit) * 1000000000;
    // The innermost call past the limit: a call that keeps calling short inner calls is the
    // one that ran too long, not the inner call that runs at the moment.
    int target = -1;
    for (int d = depth - 1; d >= 0 && target < 0; --d)
      if (seen[d].serial != 0 && own - seen[d].since >= limitNs) target = d;
    if (target >= 0) {
      // The calls around it get a whole period more: they go on once it is stopped.
      for (int d = 0; d <= target; ++d) seen[d].since = own;
      gStopDepth = target;
      gStopSerial = seen[target].serial;
      gStopAsked = true;
      if (askedSerial != seen[target].serial) {
        reportedStuck = false;
        firstAskedAt = live;
      }
      askedSerial = seen[target].serial;
      askedDepth = target;
      pthread_kill(gMainThreadHandle, kStopSignal);
    } else if (askedDepth >= 0 && askedDepth < depth && seen[askedDepth].serial == askedSerial &&
               T::gHookedState.load() != nullptr && !T::gHookRan.load() && live - firstAskedAt >= 2000000000) {
      // A frozen game leaves the player stuck: once the stop has gone unheeded for a while, the
      // program ends by itself. The call's processor time tells a stuck loop from one slowed
      // down by the load; the clock serves only where that cannot be read.
      const int64_t endCpuNs = (int64_t(limit) + kStuckCpuMarginSeconds) * 1000000000;
      const bool stuck = cpuNow >= 0 && seen[askedDepth].cpuSince >= 0
                             ? cpuNow - seen[askedDepth].cpuSince >= endCpuNs
                             : live - firstAskedAt >= kStuckEndSeconds * 1000000000;
      if (stuck) EndStuckProgram(T::gHookedState.load(), limit);
      if (!reportedStuck) {
        reportedStuck = true;
        if (cpuNow >= 0)
          DebugLog(str::Format<int, int>(
              "A script has run on the main thread for more than %d seconds in compiled code, which cannot be stopped "
              "before it leaves it; unless it does, the program ends once it has kept the processor busy for %d "
              "seconds",
              limit, int(limit + kStuckCpuMarginSeconds)));
        else
          DebugLog(str::Format<int, int>(
              "A script has run on the main thread for more than %d seconds in compiled code, which cannot be stopped "
              "before it leaves it; unless it does, the program ends in %d seconds",
              limit, int(kStuckEndSeconds - 2)));
      }
    }
  }
}

void TScriptTimeLimit::FindMainThread() { gMainThread = syscall(SYS_gettid) == getpid() ? 1 : 0; }

void TScriptTimeLimit::StartWatchdog() {
  static std::once_flag once;
  std::call_once(once, [] {
    gMainThreadHandle = pthread_self();
    gMainThreadId = pid_t(syscall(SYS_gettid));
    struct sigaction action {};
    action.sa_handler = OnScriptStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(kStopSignal, &action, nullptr);
    std::thread(WatchScripts).detach();
  });
  gWatchdogStarted.store(true, std::memory_order_relaxed);
}

void TScriptTimeLimit::RemoveHook() {
  // Only the stop hook goes: a hook set meanwhile by someone else stays.
  if (lua_State* L = gHookedState.load(std::memory_order_relaxed))
    if (lua_gethook(L) == ScriptStopHook) lua_sethook(L, nullptr, 0, 0);
  gHookedState.store(nullptr, std::memory_order_relaxed);
  gHookedDepth.store(-1, std::memory_order_relaxed);
}

void TScriptTimeLimit::StopNativeCall(lua_State* L) {
  if (gMainThread < 0) FindMainThread();
  // A native call on another thread is no part of the stopped call.
  if (gMainThread != 1 || gHookedState.load() == nullptr) return;
  // Called by the runner of the callback that was stopped: the stop is over, the runner goes on.
  if (AtCallbackRunner(L, 1)) {
    RemoveHook();
    return;
  }
  // Given the stop's own message: an error handler (or a log line) of the stop, which must run.
  if (lua_type(L, 1) == LUA_TSTRING) {
    size_t length = 0;
    const char* text = lua_tolstring(L, 1, &length);
    if (std::string_view(text, length).find(kStopMessage) != std::string_view::npos) return;
  }
  RaiseStop(L);
}

void TScriptTimeLimit::MarkCallbackRunner(lua_State* L) {
  if (!lua_isfunction(L, -1)) {
    lua_pop(L, 1);
    return;
  }
  lua_pushlightuserdata(L, const_cast<char*>(&kCallbackRunners));
  lua_rawget(L, LUA_REGISTRYINDEX);
  if (!lua_istable(L, -1)) {
    lua_pop(L, 1);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushliteral(L, "k");
    lua_setfield(L, -2, "__mode");
    lua_setmetatable(L, -2);
    lua_pushlightuserdata(L, const_cast<char*>(&kCallbackRunners));
    lua_pushvalue(L, -2);
    lua_rawset(L, LUA_REGISTRYINDEX);
  }
  lua_insert(L, -2);
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pop(L, 1);
}

void TScriptTimeLimit::SetLimit(int32_t seconds) { gLimitSeconds = seconds; }

int32_t TScriptTimeLimit::GetLimit() { return gLimitSeconds.load(); }

}  // namespace QM50
