// The time limit of main-thread scripts: an endless loop in interpreted code is stopped with a
// log line, the state stays usable, and a script that catches the stop is stopped again.

#include "core/script/scripttimelimit.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <thread>
#include <vector>

#include "core/script/scriptbinding.h"
#include "support/script_util.h"

using namespace QM50;

namespace {

class ScriptTimeLimitTest : public ::testing::Test {
 protected:
  void SetUp() override { TScriptTimeLimit::SetLimit(1); }
  void TearDown() override { TScriptTimeLimit::SetLimit(TScriptTimeLimit::kDefaultSeconds); }
  script_test::TScratch scratch;
};

TEST_F(ScriptTimeLimitTest, AnEndlessInterpretedLoopIsStoppedWithALogLine) {
#if defined(__SANITIZE_THREAD__)
  // ThreadSanitizer holds an asynchronous signal until the thread calls into an intercepted
  // function, which an endless interpreted loop never does: the stop could not arrive.
  GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
  TScript script;
  // Compiled code does not look at hooks: the limit applies where the interpreter runs.
  TScript::DisableJit(script.GetState());
  const struct {
    const char* what;
    const char* code;
  } cases[] = {
      {"plain loop", "local n = 0 while true do n = n + 1 end"},
      {"loop that catches the stop", "while true do pcall(function() while true do end end) end"},
      {"loop in a called function", "local function spin() while true do end end spin()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch.ClearLog();
    const auto start = std::chrono::steady_clock::now();
    script.DoLuaString(str(c.code));
    // Returns at all (a hang would time the test out); the bound only guards against a stop
    // that comes from somewhere else.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_EQ(scratch.CountLines("Script stopped: it ran on the main thread for more than 1 seconds"), 1) << scratch.Log();
    EXPECT_EQ(scratch.CountLines("script stopped: it ran past its time limit"), 1) << scratch.Log();
    // The state is usable again, without the stop hook.
    EXPECT_EQ(script_test::Eval(script, "local t = 0 for i = 1, 1000 do t = t + i end result = tostring(t)"), "500500");
    EXPECT_EQ(lua_gethook(script.GetState()), nullptr);
  }
}

TEST_F(ScriptTimeLimitTest, ShortCallsAreNotStopped) {
  TScript script;
  TScript::DisableJit(script.GetState());
  for (int i = 0; i < 20; ++i) script.DoLuaString("local n = 0 for i = 1, 20000 do n = n + i end");
  std::this_thread::sleep_for(std::chrono::milliseconds(1300));  // the watchdog looks in between
  EXPECT_EQ(script_test::Eval(script, "local n = 0 for i = 1, 20000 do n = n + 1 end result = tostring(n)"), "20000");
  EXPECT_EQ(scratch.CountLines("Script stopped"), 0) << scratch.Log();
}

}  // namespace

namespace {

// The main thread's processor time so far, in seconds: a script's measure of work done.
int ThreadCpu(lua_State* L) {
  timespec t {};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  lua_pushnumber(L, double(t.tv_sec) + double(t.tv_nsec) / 1e9);
  return 1;
}

// A short sleep: a script that waits rather than computes.
int Nap(lua_State*) {
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  return 0;
}

// A machine loaded many times over, as the main thread meets it: the thread is held to the
// processor it runs on, and busy loops share that processor with it.
class TLoad {
 public:
  explicit TLoad(int hogs) {
    CPU_ZERO(&mKept);
    sched_getaffinity(0, sizeof mKept, &mKept);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    mPinned = sched_setaffinity(0, sizeof one, &one) == 0;
    // The loops take the affinity of the thread that starts them.
    for (int i = 0; i < hogs; ++i)
      mHogs.emplace_back([this] {
        while (!mStop.load(std::memory_order_relaxed)) {
        }
      });
  }
  ~TLoad() {
    mStop = true;
    for (std::thread& hog : mHogs) hog.join();
    sched_setaffinity(0, sizeof mKept, &mKept);
  }
  bool Pinned() const { return mPinned; }

 private:
  cpu_set_t mKept;
  bool mPinned = false;
  std::atomic<bool> mStop{false};
  std::vector<std::thread> mHogs;
};

}  // namespace

// On a loaded machine a call takes longer on the clock than its work: a call whose work is well
// within the limit goes on to its end however long the load makes it, while an endless loop is
// still stopped, and so is an endless loop that mostly waits (its waits are its own time).
TEST_F(ScriptTimeLimitTest, LoadAloneStopsNoCall) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
  TScript script;
  TScript::DisableJit(script.GetState());
  lua_register(script.GetState(), "thread_cpu", ThreadCpu);
  lua_register(script.GetState(), "nap", Nap);
  script.DoLuaString("done = false");  // the watchdog runs, on any processor
  const struct {
    const char* what;
    const char* code;
    bool stopped;
  } cases[] = {
      {"half the limit's work", "local t0 = thread_cpu() while thread_cpu() - t0 < 0.5 do end done = true", false},
      {"endless loop", "while true do end", true},
      {"endless loop of waits", "while true do nap() end", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch.ClearLog();
    script.DoLuaString("done = false");
    const auto start = std::chrono::steady_clock::now();
    {
      TLoad load(5);
      ASSERT_TRUE(load.Pinned());
      script.DoLuaString(str(c.code));
    }
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(scratch.CountLines("Script stopped: it ran on the main thread for more than 1 seconds"), c.stopped ? 1 : 0)
        << scratch.Log();
    if (!c.stopped) {
      EXPECT_EQ(script_test::Eval(script, "result = tostring(done)"), "true");
      // The load did slow the call past the limit on the clock.
      EXPECT_GT(took, std::chrono::milliseconds(1500));
    }
    EXPECT_EQ(lua_gethook(script.GetState()), nullptr);
  }
}

namespace {

// A process of its own that stops this one (SIGSTOP) for a while and lets it go on (SIGCONT), a
// few times over, as Ctrl+Z and fg, a debugger or a frozen control group do; started by the
// script under test as its call runs. Each stop is longer than the limit.
pid_t gStopper = -1;
int StartStops(lua_State*) {
  const pid_t self = getpid();
  gStopper = fork();
  if (gStopper == 0) {
    for (int i = 0; i < 3; ++i) {
      kill(self, SIGSTOP);
      const timespec stopped{2, 500000000};
      nanosleep(&stopped, nullptr);
      kill(self, SIGCONT);
      const timespec running{0, 200000000};
      nanosleep(&running, nullptr);
    }
    _exit(0);
  }
  return 0;
}

// Whether the stops are over.
int StopsOver(lua_State* L) {
  const bool over = gStopper <= 0 || waitpid(gStopper, nullptr, WNOHANG) == gStopper;
  if (over) gStopper = -1;
  lua_pushboolean(L, over);
  return 1;
}

}  // namespace

// The time the whole process stands stopped is no call's: a call that runs through stops far
// longer than the limit, its own running time within it, goes on to its end; an endless loop,
// computing or waiting, is still stopped once its own time passes the limit.
TEST_F(ScriptTimeLimitTest, TimeTheProcessStoodStoppedIsNoCalls) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
  TScriptTimeLimit::SetLimit(2);
  TScript script;
  TScript::DisableJit(script.GetState());
  lua_register(script.GetState(), "start_stops", StartStops);
  lua_register(script.GetState(), "stops_over", StopsOver);
  lua_register(script.GetState(), "nap", Nap);
  const struct {
    const char* what;
    const char* code;
    bool stopped;
  } cases[] = {
      {"a call that runs through the stops", "start_stops() while not stops_over() do end done = true", false},
      {"endless loop", "start_stops() while true do end", true},
      {"endless loop of waits", "start_stops() while true do nap() end", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch.ClearLog();
    script.DoLuaString("done = false");
    const auto start = std::chrono::steady_clock::now();
    script.DoLuaString(str(c.code));
    const auto took = std::chrono::steady_clock::now() - start;
    // Whether the stops were over when the call ended; then the stopper is gone in any case.
    const bool stopsOver = gStopper <= 0 || waitpid(gStopper, nullptr, WNOHANG) == gStopper;
    if (!stopsOver) waitpid(gStopper, nullptr, 0);
    gStopper = -1;
    EXPECT_EQ(scratch.CountLines("Script stopped: it ran on the main thread for more than 2 seconds"), c.stopped ? 1 : 0)
        << scratch.Log();
    if (!c.stopped) {
      EXPECT_TRUE(stopsOver);
      EXPECT_EQ(script_test::Eval(script, "result = tostring(done)"), "true");
      // The stops did hold the call past the limit on the clock.
      EXPECT_GT(took, std::chrono::seconds(6));
    } else {
      EXPECT_TRUE(stopsOver) << "stopped only once its own time passed the limit";
    }
    EXPECT_EQ(lua_gethook(script.GetState()), nullptr);
  }
}

namespace {

// Runs its argument through the host's protected call, as a native binding running a saved
// text does, and logs how it ended.
int RunNested(lua_State* L) {
  lua_pushvalue(L, 1);
  const int status = TScriptTimeLimit::Call(L, 0, 0, 0);
  DebugLog(str::Format("nested call ended: %s", status == 0 ? "ok" : lua_tostring(L, -1)));
  lua_settop(L, 1);
  return 0;
}

}  // namespace

// A loop in a call made from inside another call (a saved text run by a binding during a
// screen's init): the stop ends the loop's own call, and the call around it goes on to its end.
TEST_F(ScriptTimeLimitTest, TheStopEndsTheInnermostCall) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
  TScript script;
  TScript::DisableJit(script.GetState());
  lua_register(script.GetState(), "run_nested", RunNested);
  const struct {
    const char* what;
    const char* code;
  } cases[] = {
      {"loop", "run_nested(function() while true do end end) outer = 'done'"},
      {"loop in a new environment",
       "local chunk = loadstring('while true do end') setfenv(chunk, {}) run_nested(chunk) outer = 'done'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch.ClearLog();
    script.DoLuaString("outer = nil");
    script.DoLuaString(str(c.code));
    EXPECT_EQ(std::string(script.GetGlobalString("outer").c_str()), "done") << scratch.Log();
    EXPECT_EQ(scratch.CountLines("Script stopped: it ran on the main thread for more than 1 seconds"), 1) << scratch.Log();
    EXPECT_EQ(scratch.CountLines("nested call ended: script stopped: it ran past its time limit"), 1) << scratch.Log();
    EXPECT_EQ(lua_gethook(script.GetState()), nullptr);
  }
}

namespace {

// Does nothing; a loop that calls it again and again is a loop of native calls.
int Nothing(lua_State*) { return 0; }

}  // namespace

// A loop that keeps calling short inner calls (natives, natives that call into Lua) is the call
// that ran too long: it is stopped, though an inner call is what runs at most moments (a stop
// put on the inner call would go with it).
TEST_F(ScriptTimeLimitTest, ALoopOfShortInnerCallsIsStopped) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
  TScript script;
  TScript::DisableJit(script.GetState());
  lua_register(script.GetState(), "run_nested", RunNested);
  lua_register(script.GetState(), "nothing", Nothing);
  const struct {
    const char* what;
    const char* code;
  } cases[] = {
      {"native calls", "while true do nothing() end"},
      {"calls back into Lua", "while true do run_nested(function() local t = 0 for i = 1, 100 do t = t + i end end) end"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch.ClearLog();
    script.DoLuaString(str(c.code));
    EXPECT_EQ(scratch.CountLines("Script stopped: it ran on the main thread for more than 1 seconds"), 1) << scratch.Log();
    EXPECT_EQ(lua_gethook(script.GetState()), nullptr);
    EXPECT_EQ(script_test::Eval(script, "result = 'usable'"), "usable");
  }
}

// A callback runner (the window library's command runner) calls each callback in a protected
// call of its own: a stop in a callback ends that callback, and the runner and the call around
// it go on to their end, the stop over. A callback that catches the stop is ended all the same.
TEST_F(ScriptTimeLimitTest, TheStopEndsTheCallbackAndTheRunnerGoesOn) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
  TScript script;
  TScript::DisableJit(script.GetState());
  lua_State* L = script.GetState();
  script.DoLuaString(
      "function run_callback(c) local ok, e = pcall(c) ran = (ran or 0) + 1 "
      "failures = (failures or '') .. tostring(e) .. ';' end");
  lua_getglobal(L, "run_callback");
  TScriptTimeLimit::MarkCallbackRunner(L);
  const struct {
    const char* what;
    const char* code;
  } cases[] = {
      {"loop", "run_callback(function() while true do end end)"},
      {"loop that catches the stop", "run_callback(function() while true do pcall(function() while true do end end) end end)"},
      {"loop in a callback of a callback",
       "run_callback(function() run_callback(function() while true do end end) after_inner = true end)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch.ClearLog();
    script.DoLuaString("ran, failures, after_inner, outer = nil, nil, nil, nil");
    script.DoLuaString(str(c.code) + " outer = 'done'");
    EXPECT_EQ(std::string(script.GetGlobalString("outer").c_str()), "done") << scratch.Log();
    EXPECT_EQ(std::string(script.GetGlobalString("failures").c_str()).find("script stopped: it ran past its time limit"),
              0u);
    EXPECT_EQ(scratch.CountLines("Script stopped: it ran on the main thread for more than 1 seconds"), 1) << scratch.Log();
    EXPECT_EQ(lua_gethook(L), nullptr);
  }
  // The outer callback of the last case went on after its inner one was stopped.
  EXPECT_EQ(std::string(script.GetGlobalString("after_inner").c_str()), "") << "a boolean is no text";
  EXPECT_EQ(script_test::Eval(script, "result = tostring(after_inner) .. ' ' .. ran"), "true 2");
}

namespace {

int gTicks = 0;
int Tick() { return ++gTicks; }
struct TTicker {
  int Tick(int step) { return mCount += step; }
  int mCount = 0;
};

}  // namespace

// Code compiled by the JIT never meets the stop hook: a compiled loop that keeps calling native
// functions bound for scripts (raw, typed, member) is stopped in such a call, the stop's error
// reaches the error handler (_ALERT logs it), and the state goes on; under a callback runner the
// runner goes on.
TEST_F(ScriptTimeLimitTest, ACompiledLoopOfNativeCallsIsStoppedInACall) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "signals are deferred under ThreadSanitizer";
#endif
  TScript script;  // the JIT on
  lua_State* L = script.GetState();
  TTicker ticker;
  LuaRegisterFunction(L, "nothing", static_cast<lua_CFunction>(Nothing));
  LuaRegisterFunction(L, "tick", &Tick);
  LuaRegisterMethod(L, "tick_member", &ticker, &TTicker::Tick);
  script.DoLuaString(
      "function run_callback(c) local ok, e = pcall(c) failures = (failures or '') .. tostring(e) .. ';' end");
  lua_getglobal(L, "run_callback");
  TScriptTimeLimit::MarkCallbackRunner(L);
  const struct {
    const char* what;
    const char* code;
    int alerts;  // stop messages _ALERT logs
  } cases[] = {
      {"raw function", "while true do nothing() end", 1},
      {"typed function", "local n = 0 while true do n = n + tick() end", 1},
      {"member function", "while true do tick_member(1) end", 1},
      {"under a callback runner", "run_callback(function() while true do tick() end end)", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    scratch.ClearLog();
    script.DoLuaString("failures, outer = nil, nil");
    script.DoLuaString(str(c.code) + " outer = 'done'");
    EXPECT_EQ(scratch.CountLines("Script stopped: it ran on the main thread for more than 1 seconds"), 1) << scratch.Log();
    EXPECT_EQ(scratch.CountLines("script stopped: it ran past its time limit"), c.alerts) << scratch.Log();
    if (c.alerts == 0) {
      EXPECT_EQ(std::string(script.GetGlobalString("outer").c_str()), "done") << scratch.Log();
      EXPECT_NE(std::string(script.GetGlobalString("failures").c_str()).find("script stopped: it ran past its time limit"),
                std::string::npos);
    }
    EXPECT_EQ(lua_gethook(L), nullptr);
    EXPECT_EQ(script_test::Eval(script, "tick() result = 'usable'"), "usable");
  }
}
