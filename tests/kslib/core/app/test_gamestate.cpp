/*
 * Drives the game-state bus from outside: tests put handlers on it, send key and value changes,
 * and compare what the handlers recorded with what reads and queries return. Recorder, the main
 * test handler, notes changes, questions, shutdown and deletion through one global pointer, so the
 * order across several handlers shows in a single vector. The fixture connects that vector and a
 * fake platform switch before a test, and destroys the bus before disconnecting them, because
 * destruction itself produces events. Later tests use plug-in modules as handlers, then check the
 * bus's effect on the master volume and its Lua functions.
 */
#include "core/app/gamestate.h"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/debuglog.h"
#include "core/app/gamestatehandler.h"
#include "core/script/script.h"
#include "core/sound/soundmanager.h"
#include "core/window/windowmanager.h"
#include "support/temp_folder.h"

using QM50::str;
using QM50::TDllGameState;
using QM50::TGameState;
using QM50::TGameStateHandler;

namespace {

// The bus asks about the platform through a plain function pointer, which cannot carry state, so
// the answer lives in a global that tests flip.
bool gPlatformUp = false;
bool PlatformUp() { return gPlatformUp; }

// Points at the running fixture's events_ and is null outside a test, when Record drops what it is
// given.
std::vector<std::string>* gEvents = nullptr;

void Record(const std::string& event) {
  if (gEvents != nullptr) gEvents->push_back(event);
}

// A handler whose answers the test sets; it records what it is told under its name.
class Recorder : public TGameStateHandler {
 public:
  explicit Recorder(std::string name) : name_(std::move(name)) {}
  ~Recorder() override { Record(name_ + " deleted"); }

  // The event is recorded before the hook runs, so a change made from inside the hook would be
  // listed after the one that caused it. Returning true consumes the change.
  bool OnSetState(const char* key, const char* value) override {
    Record(name_ + " " + key + "=" + value);
    if (onSet) onSet(key, value);
    return consume.count(key) != 0;
  }
  // The lengthened text is kept in filtered_ so that the returned pointer outlives the call; the
  // next filtered read on the same recorder overwrites it. A key without a suffix gets the
  // caller's own pointer back.
  const char* FilterGetState(const char* key, const char* value) override {
    auto it = suffix.find(key);
    if (it == suffix.end()) return value;
    filtered_ = std::string(value) + it->second;
    return filtered_.c_str();
  }
  bool QueryRestartMode() override { return Take(&restartPending, "restart"); }
  bool QueryJumpToMenu() override { return Take(&menuPending, "menu"); }
  bool QueryMuteGame() override { return Take(&mutePending, "mute"); }
  // Recorded before the base version runs. The base call has to stay, since it is what makes
  // IsShutDown true.
  void Shutdown() override {
    Record(name_ + " shutdown");
    TGameStateHandler::Shutdown();
  }

  std::set<std::string> consume;
  std::map<std::string, std::string> suffix;  // key -> text appended by the filter
  // Empty unless a test sets it; calling an empty std::function throws, hence the check in
  // OnSetState.
  std::function<void(const char*, const char*)> onSet;
  bool restartPending = false;
  bool menuPending = false;
  bool mutePending = false;

 private:
  // Answers true once for each time a test arms the flag, then clears it. The question is recorded
  // even when the answer is no, so a missing entry proves that the handler was not asked at all.
  bool Take(bool* pending, const char* what) {
    Record(name_ + " asked " + what);
    bool answer = *pending;
    *pending = false;
    return answer;
  }
  std::string name_;
  std::string filtered_;
};

// A file that cannot be opened gives an empty string, so a missing log shows up as a failed text
// search rather than as an error here.
std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

class GameStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A fatal failure in SetUp keeps the test body from running, so no test works with an empty
    // root path.
    ASSERT_FALSE(tempFolder_.path().empty());
    root_ = tempFolder_.path();
    QM50::OpenLog((root_ + "/log").c_str());
    gEvents = &events_;
    gPlatformUp = true;
    TGameState::SetPlatformQuery(&PlatformUp);
  }
  void TearDown() override {
    // The bus goes first: it deletes its handlers, whose destructors still write through gEvents
    // into events_.
    TGameState::DestroyInstance();
    TGameState::SetPlatformQuery(nullptr);
    gEvents = nullptr;
    QM50::OpenLog(nullptr);
  }
  std::string Log() const { return ReadAll(root_ + "/log/logfile.txt"); }

  // Adds a recorder and returns it (the bus owns it).
  Recorder* Add(const std::string& name) {
    // The returned pointer is good only until DestroyInstance, which deletes the handler; tests
    // must not touch it after that.
    auto* r = new Recorder(name);
    TGameState::AddHandler(r);
    return r;
  }
  // Instance makes the bus on demand while the platform is up, so calling this after
  // DestroyInstance gives a new, empty bus. The table-driven tests rely on that.
  TGameState* Bus() { return TGameState::Instance(); }

  TempFolder tempFolder_{"ks_gamestate_"};
  std::string root_;
  std::vector<std::string> events_;
};

}  // namespace

TEST_F(GameStateTest, NoBusBeforeThePlatformButHandlersWait) {
  gPlatformUp = false;
  EXPECT_EQ(TGameState::Instance(), nullptr);
  Add("early");  // kept although there is no bus yet
  // Adding a handler does not bring the bus into being while the platform query still says no.
  EXPECT_EQ(TGameState::Instance(), nullptr);

  gPlatformUp = true;
  TGameState* bus = TGameState::Instance();
  ASSERT_NE(bus, nullptr);
  EXPECT_EQ(TGameState::Instance(), bus);
  bus->SetState("level", "3");
  EXPECT_EQ(events_, (std::vector<std::string>{"early level=3"}));
}

TEST_F(GameStateTest, ReadsPassThroughEveryFilterInOrder) {
  EXPECT_EQ(Bus()->GetState("never"), str());
  Recorder* a = Add("a");
  Recorder* b = Add("b");
  a->suffix["k"] = "A";
  b->suffix["k"] = "B";
  // Each filter receives the previous one's result: the empty value becomes "A" in a and then "AB"
  // in b. With "v" stored, the same chain gives "vA" and then "vAB".
  EXPECT_EQ(Bus()->GetState("k"), str("AB"));  // answered although never set
  Bus()->SetState("k", "v");
  EXPECT_EQ(Bus()->GetState("k"), str("vAB"));
  // Keys are case-sensitive.
  Bus()->SetState("Mute", "1");
  EXPECT_EQ(Bus()->GetState("mute"), str());
  EXPECT_EQ(Bus()->GetState("Mute"), str("1"));
}

// A key starting with two plus signs adds one to the number at the front of the stored text and
// ignores the value sent with it: "7abc" counts as 7 and becomes "8", while "abc" has no number,
// counts as 0 and becomes "1". Handlers are told the key without its plus signs, and the new
// number.
TEST_F(GameStateTest, CounterForm) {
  struct Case {
    const char* stored;  // null: never set
    const char* key;
    const char* value;
    const char* bareKey;
    const char* expect;
  };
  const Case cases[] = {
      {nullptr, "++clicks", "99", "clicks", "1"},
      {"7abc", "++clicks", "", "clicks", "8"},
      {"-3", "++clicks", "x", "clicks", "-2"},
      {"abc", "++clicks", "5", "clicks", "1"},
      {"4", "+clicks", "9", "+clicks", "9"},  // one plus sign is part of the key
      {nullptr, "++", "9", "", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " over " + (c.stored ? c.stored : "(unset)"));
    // Each row needs a fresh bus, or the count left by the row before would be the starting value
    // of the next. Destroying it also records the old handler's shutdown, which the clear then
    // drops.
    TGameState::DestroyInstance();
    events_.clear();
    // Stored before the handler is added, so the handler does not see the preparation as a change.
    if (c.stored != nullptr) Bus()->SetState(c.bareKey, c.stored);
    Add("h");
    Bus()->SetState(c.key, c.value);
    EXPECT_EQ(Bus()->GetState(c.bareKey), str(c.expect));
    EXPECT_EQ(events_.back(), std::string("h ") + c.bareKey + "=" + c.expect);
  }
}

TEST_F(GameStateTest, CounterReadsThroughTheFilters) {
  Recorder* f = Add("f");
  f->suffix["n"] = "1";  // the stored "4" reads as "41"
  Bus()->SetState("n", "4");
  // The counter starts from the filtered text: "41" plus one is stored as "42", and the final read
  // passes the filter again and gives "421".
  Bus()->SetState("++n", "");
  EXPECT_EQ(Bus()->GetState("n"), str("421"));
}

TEST_F(GameStateTest, ConsumedChangesAreStoredButHiddenFromLaterHandlers) {
  Recorder* first = Add("first");
  Add("second");
  first->consume = {"windowmessage"};
  std::string seenInside;
  // The lambda refers to locals of this test, so no change may be sent to this handler once they
  // have gone. Teardown is no problem, because shutdown and deletion do not call the hook.
  first->onSet = [&](const char* key, const char*) {
    // The store is updated before any handler is told; handlers may call the bus.
    if (std::string(key) == "windowmessage") seenInside = Bus()->GetState("windowmessage").c_str();
  };
  Bus()->SetStateInt("windowmessage", -7);
  Bus()->SetState("score", "10");
  EXPECT_EQ(events_, (std::vector<std::string>{"first windowmessage=-7", "first score=10",
                                               "second score=10"}));
  // The hook's own read, made while the change was still being handed out, already saw the new
  // value.
  EXPECT_EQ(seenInside, "-7");
  EXPECT_EQ(Bus()->GetState("windowmessage"), str("-7"));
}

TEST_F(GameStateTest, QueriesStopAtTheFirstTrueAnswer) {
  Recorder* a = Add("a");
  Recorder* b = Add("b");
  // Both are armed. The first query is answered by a and never reaches b; the second finds a
  // cleared and is answered by b; the third finds both cleared.
  a->restartPending = b->restartPending = true;
  EXPECT_TRUE(Bus()->QueryRestartMode());
  EXPECT_EQ(events_, (std::vector<std::string>{"a asked restart"}));
  EXPECT_TRUE(b->restartPending);  // keeps its answer for the next query
  EXPECT_TRUE(Bus()->QueryRestartMode());
  EXPECT_FALSE(Bus()->QueryRestartMode());

  b->menuPending = true;
  EXPECT_TRUE(Bus()->QueryJumpToMenu());
  EXPECT_FALSE(Bus()->QueryJumpToMenu());

  b->mutePending = true;
  // No "mute" value is stored here, so the true answer can only come from b.
  EXPECT_TRUE(Bus()->QueryMuteGame());
}

TEST_F(GameStateTest, MuteQueryFallsBackToTheStoredValue) {
  struct Case {
    const char* value;
    bool muted;
  };
  // The stored text counts as muted when the number at its front is not zero: "2abc" gives 2 and "
  // -1" gives -1, both muted, while "x1" and the empty text give 0.
  const Case cases[] = {{nullptr, false}, {"1", true}, {"0", false}, {"2abc", true},
                        {"x1", false},    {"", false}, {" -1", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value ? c.value : "(unset)");
    TGameState::DestroyInstance();
    if (c.value != nullptr) Bus()->SetState("mute", c.value);
    EXPECT_EQ(Bus()->QueryMuteGame(), c.muted);
  }
}

// A handler that only reacts to changes: the base class passes every read on unchanged and
// answers no to every query, so the bus falls back to the stored values.
TEST_F(GameStateTest, BaseHandlerPassesReadsOnAndAnswersNo) {
  class ChangesOnly : public TGameStateHandler {
   public:
    bool OnSetState(const char*, const char*) override { return false; }
  };
  auto* plain = new ChangesOnly;
  EXPECT_FALSE(plain->IsShutDown());
  TGameState::AddHandler(plain);
  Bus()->SetState("score", "12");
  Bus()->SetState("mute", "0");
  EXPECT_EQ(Bus()->GetState("score"), str("12"));
  EXPECT_FALSE(Bus()->QueryRestartMode());
  EXPECT_FALSE(Bus()->QueryJumpToMenu());
  EXPECT_FALSE(Bus()->QueryMuteGame());
  // Asked of the handler directly, not through the bus as the three queries above are.
  EXPECT_FALSE(plain->QueryPauseGame());
  plain->Shutdown();
  EXPECT_TRUE(plain->IsShutDown());
}

TEST_F(GameStateTest, DestructionShutsDownAndDeletesInOrder) {
  Add("a");
  Add("b");
  Bus()->SetState("k", "v");
  // Drops the events of the change above, leaving only what destruction records.
  events_.clear();
  TGameState::DestroyInstance();
  // Each handler is shut down and deleted before the next one is touched, so a later handler still
  // exists while an earlier one shuts down.
  EXPECT_EQ(events_, (std::vector<std::string>{"a shutdown", "a deleted", "b shutdown", "b deleted"}));
  // A new bus starts empty, with no handlers.
  events_.clear();
  EXPECT_EQ(Bus()->GetState("k"), str());
  Bus()->SetState("k", "w");
  EXPECT_TRUE(events_.empty());
}

// ---------------------------------------------------------------------------------------------
// Plug-in modules
// ---------------------------------------------------------------------------------------------

namespace {

std::string ModulePath(const char* variant) {
  return std::string(KS_TEST_MODULE_DIR) + "/testmodule_" + variant + ".ksmod";
}

// Holds its own reference to a module file, so the module's counters can be read after the
// handler has unloaded it.
struct ModuleProbe {
  // Opening a file that is already loaded yields the same module with one more reference, so the
  // probe and the handler see the same counters. Call needs a handle that is not null, so tests
  // check it first.
  explicit ModuleProbe(const std::string& path) : handle(dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL)) {}
  ~ModuleProbe() {
    if (handle) dlclose(handle);
  }
  int Call(const char* name) const {
    auto f = reinterpret_cast<int (*)()>(dlsym(handle, name));
    // The -1 marks a function the module does not export; it cannot be mistaken for the counts of
    // 0 and 1 that the tests expect.
    return f ? f() : -1;
  }
  void* handle;
};

bool IsLoaded(const std::string& path) {
  // RTLD_NOLOAD gives a handle only when the module is already in the process. That handle is a
  // reference too, so it must be closed, or the check itself would keep the module loaded.
  void* h = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (h) dlclose(h);
  return h != nullptr;
}

}  // namespace

TEST_F(GameStateTest, PluginForwardsEveryCallThroughItsTable) {
  const std::string path = ModulePath("full");
  // Lives until the end of the test, so the counters can still be read after the bus has destroyed
  // the plug-in.
  ModuleProbe probe(path);
  ASSERT_NE(probe.handle, nullptr) << dlerror();

  Recorder* builtIn = Add("builtin");
  auto* plugin = new TDllGameState;
  ASSERT_TRUE(plugin->Load(path.c_str()));
  TGameState::AddHandler(plugin);
  Recorder* later = Add("later");
  EXPECT_EQ(probe.Call("TestModuleLiveObjects"), 1);

  // A change the plug-in consumes reaches the handler before it, not the one after it.
  Bus()->SetState("consume", "1");
  EXPECT_EQ(events_, (std::vector<std::string>{"builtin consume=1"}));
  EXPECT_EQ(probe.Call("TestModuleSetCalls"), 1);

  builtIn->suffix["plugin"] = "-ignored";
  later->suffix["plugin"] = "!";
  // The value passes through three filters: builtin makes it "-ignored", the plug-in replaces it
  // with its own text, and later adds "!" to that. An ending without the "!" would mean that the
  // chain stopped at the plug-in.
  EXPECT_EQ(Bus()->GetState("plugin"), str("from-plugin!"));
  EXPECT_EQ(Bus()->GetState("modules"), str("+m"));

  EXPECT_FALSE(Bus()->QueryRestartMode());
  Bus()->SetState("restart", "1");
  EXPECT_TRUE(Bus()->QueryRestartMode());
  EXPECT_FALSE(Bus()->QueryRestartMode());
  EXPECT_FALSE(Bus()->QueryJumpToMenu());  // a null table entry answers false
  // A key other than "mute", so the true answer below has to come from the module's table and not
  // from the bus's stored value.
  Bus()->SetState("plugin-mute", "1");
  EXPECT_TRUE(Bus()->QueryMuteGame());
  EXPECT_FALSE(plugin->QueryPauseGame());

  TGameState::DestroyInstance();
  EXPECT_EQ(probe.Call("TestModuleLiveObjects"), 0);  // DestroyHandler ran
  EXPECT_NE(Log().find("Loading game-state module " + path), std::string::npos);
}

TEST_F(GameStateTest, BadModulesFailWithALogLineAndAreUnloaded) {
  const std::string notShared = root_ + "/text.ksmod";
  // The temporary stream closes at the end of this statement, so the text is on disk before Load
  // opens the file.
  std::ofstream(notShared) << "not a shared object";
  struct Case {
    std::string path;
    const char* logged;
  };
  // The first two are real shared objects turned down after opening; the last two cannot be opened
  // as modules at all. The log grows from row to row, so each expected text must belong to its own
  // row.
  const Case cases[] = {
      {ModulePath("nodestroy"), "no DestroyHandler"},
      {ModulePath("refuse"), "CreateHandler refused"},
      {notShared, "text.ksmod skipped"},
      {root_ + "/missing.ksmod", "missing.ksmod skipped"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto* handler = new TDllGameState;
    EXPECT_FALSE(handler->Load(c.path.c_str()));
    // The forwarding calls answer as the base handler does.
    EXPECT_FALSE(handler->OnSetState("k", "v"));
    EXPECT_STREQ(handler->FilterGetState("k", "v"), "v");
    EXPECT_FALSE(handler->QueryMuteGame());
    // This handler was never given to the bus, so the test deletes it. Doing so before IsLoaded
    // makes that check cover the destructor as well.
    delete handler;
    EXPECT_FALSE(IsLoaded(c.path));
    EXPECT_NE(Log().find(c.logged), std::string::npos);
  }
}

TEST_F(GameStateTest, DiscoveryLoadsOnlyExactModuleNamesOfTheFolder) {
  namespace fs = std::filesystem;
  const fs::path folder = root_ + "/program";
  fs::create_directories(folder / "sub");
  const fs::path full = ModulePath("full");
  for (const char* name : {"a.ksmod", "b.ksmod", "previsa.ksmod", "c.ksmod.bak", "D.KSMOD", "sub/e.ksmod"}) {
    fs::copy_file(full, folder / name);
  }
  fs::copy_file(ModulePath("nodestroy"), folder / "n.ksmod");
  std::ofstream(folder / "junk.ksmod") << "junk";
  fs::create_directories(folder / "dir.ksmod");

  // Only modules that end up as handlers are counted. The files n and junk are tried and fail,
  // while previsa and the directory are skipped before any attempt.
  EXPECT_EQ(QM50::LoadGameStateModules(folder.c_str()), 2);
  ASSERT_NE(Bus(), nullptr);
  EXPECT_EQ(Bus()->GetState("modules"), str("+m+m"));  // a and b, each filtering once

  const std::string log = Log();
  // The line is written before the outcome is known, so the two files that fail have it as well.
  for (const char* name : {"a.ksmod", "b.ksmod", "junk.ksmod", "n.ksmod"}) {
    EXPECT_NE(log.find("Loading game-state module " + (folder / name).string()), std::string::npos) << name;
  }
  EXPECT_NE(log.find((folder / "previsa.ksmod").string() + " skipped: built in"), std::string::npos);
  EXPECT_NE(log.find((folder / "dir.ksmod").string() + " skipped: not a file"), std::string::npos);
  for (const char* name : {"previsa.ksmod", "c.ksmod.bak", "D.KSMOD", "sub/e.ksmod", "n.ksmod"}) {
    EXPECT_FALSE(IsLoaded((folder / name).string())) << name;
  }
  // Names that do not match leave no trace in the log: the ending is compared with its case,
  // nothing may follow it, and subfolders are not entered.
  for (const char* name : {"c.ksmod.bak", "D.KSMOD", "e.ksmod"}) {
    EXPECT_EQ(log.find(name), std::string::npos) << name;
  }
}

TEST_F(GameStateTest, ProgramFolderIsTheExecutablesFolder) {
  const str folder = QM50::GetProgramFolder();
  ASSERT_FALSE(folder.IsEmpty());
  // An index of -1 is the last character. The closing slash lets callers append a file name
  // directly, as the next check does.
  EXPECT_EQ(folder.CharAt(-1), '/');
  EXPECT_TRUE(std::filesystem::exists(std::string(folder.c_str()) + "test_kslib_core_app"));
}

// ---------------------------------------------------------------------------------------------
// Mute and the script functions
// ---------------------------------------------------------------------------------------------

TEST_F(GameStateTest, MuteSavesAndRestoresTheMasterVolume) {
  // Muted while there was no sound manager: unmuting later leaves the new manager's volume.
  Bus()->SetState("mute", "1");
  QM50::TSoundManager sound;
  sound.SetMasterVolume(0.8f);
  Bus()->SetState("mute", "0");
  // Channel -1 asks for the master volume. The bus found the manager without being handed it, yet
  // had no saved volume to put back.
  EXPECT_FLOAT_EQ(sound.GetVolume(-1), 0.8f);

  sound.SetMasterVolume(0.6f);
  struct Step {
    const char* value;
    float volume;  // master volume afterwards
  };
  // The second "1" must not save the volume again, or 0 would replace 0.6 and the following "0"
  // would restore silence. As with the query, "2x" counts as 2 and mutes, while "x" counts as 0
  // and unmutes.
  const Step steps[] = {{"1", 0.0f}, {"1", 0.0f}, {"0", 0.6f}, {"0", 0.6f}, {"2x", 0.0f}, {"x", 0.6f}};
  for (const Step& s : steps) {
    Bus()->SetState("mute", s.value);
    EXPECT_FLOAT_EQ(sound.GetVolume(-1), s.volume) << "after mute=" << s.value;
  }
  // A handler that consumes "mute" (as the portal link does) leaves the volume alone.
  Add("portal")->consume = {"mute"};
  Bus()->SetState("mute", "1");
  EXPECT_FLOAT_EQ(sound.GetVolume(-1), 0.6f);
  // Consuming the change does not stop it from being stored, and the portal recorder answers no,
  // so the query falls back to the stored "1".
  EXPECT_TRUE(Bus()->QueryMuteGame());
}

namespace {

// The window script as far as the bus needs it: a Lua state.
class ScriptLink : public QM50::TWindowScriptLink {
 public:
  // The state is borrowed, so the TScript it comes from has to outlive this link.
  explicit ScriptLink(lua_State* state) : state_(state) {}
  bool OnScriptMessage(QM50::TMessage*, void*) override { return false; }
  void SetCurrentWindow(QM50::TWindow*) override {}
  void PushParentWindow(QM50::TWindow*) override {}
  void PopParentWindow() override {}
  int Resume(int) override { return 0; }
  void RegisterWindowType(const str&, QM50::TWindowClassId) override {}
  bool DoFile(const str&) override { return false; }
  lua_State* GetLuaState() override { return state_; }
  QM50::TTask* TakeTask() override { return nullptr; }

 private:
  lua_State* state_;
};

}  // namespace

TEST_F(GameStateTest, ScriptFunctionsReachTheBus) {
  QM50::TScript script;
  ScriptLink link(script.GetState());
  QM50::TWindowManager windows;
  // The link must be in place before the bus is created, because creation is when the script
  // functions are registered in its Lua state.
  windows.SetScript(&link);

  Recorder* h = Add("h");
  h->restartPending = true;
  ASSERT_NE(Bus(), nullptr);  // created now: registers in the window script
  script.DoLuaString(
      "_SetState('score', '12')\n"
      "_SetState('++clicks', 'ignored')\n"
      "r_score = GetState('score')\n"
      "r_clicks = GetState('clicks')\n"
      "r_missing = GetState('missing')\n"
      "r_restart = QueryRestartMode()\n"
      "r_restart2 = QueryRestartMode()\n"
      "r_menu = QueryJumpToMenu()\n"
      "_SetState('mute', '1')\n"
      "r_mute = QueryMuteGame()\n");
  EXPECT_EQ(script.GetGlobalString("r_score"), str("12"));
  EXPECT_EQ(script.GetGlobalString("r_clicks"), str("1"));
  EXPECT_EQ(script.GetGlobalString("r_missing"), str());
  script.DoLuaString("r_types = type(r_restart) .. type(r_missing) .. tostring(r_restart) .. tostring(r_restart2) .. tostring(r_menu) .. tostring(r_mute)");
  // Spells out two types and four answers in a row: the restart request is a real boolean, a
  // missing key reads as a string and not nil, and the second restart query is already false.
  EXPECT_EQ(script.GetGlobalString("r_types"), str("booleanstringtruefalsefalsetrue"));
  EXPECT_EQ(events_[0], "h score=12");
  EXPECT_EQ(events_[1], "h clicks=1");

  // After the bus has gone the functions answer empty and change nothing.
  TGameState::DestroyInstance();
  // With the platform still up, the next use of Instance would make a new bus, and the check at
  // the end could not find null.
  gPlatformUp = false;
  script.DoLuaString("_SetState('score', '5') r_after = GetState('score') r_mute_after = tostring(QueryMuteGame())");
  EXPECT_EQ(script.GetGlobalString("r_after"), str());
  EXPECT_EQ(script.GetGlobalString("r_mute_after"), str("false"));
  EXPECT_EQ(TGameState::Instance(), nullptr);
  windows.SetScript(nullptr);
}
