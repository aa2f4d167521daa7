// The save cycle on a real preferences database: job order and poll results, one commit per
// save, the saving marker, the saved scene list as the sign of a saved game, and jobs that are given
// up instead of stalling the board.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <thread>

#include "base/game_flags.h"
#include "core/file/file.h"
#include "core/file/prefsdb.h"
#include "core/script/luatable.h"
#include "persist/pers_io.h"
#include "persist/pers_table_mod.h"
#include "persist/saved_text.h"
#include "support/full_disk.h"
#include "support/pers_fixture.h"

using QM50::str;

namespace {

// A table module with two values, saved as game_<name>.
class value_mod : public pers_table_mod {
 public:
  explicit value_mod(const char* name) : pers_table_mod(name) {}
  void read(QM50::TLuaTable* t) override {
    value = t->GetNumber("value", -1);
    label = t->GetString("label", "").c_str();
    ++reads;
  }
  void write(QM50::TLuaTable* t) override {
    t->SetNumber("value", value);
    t->SetString("label", str(label.c_str(), int(label.size())));
    // The scene list that makes the table a saved game's.
    lua_State* L = t->GetState();
    t->Push();
    lua_newtable(L);
    lua_pushstring(L, "cabin");
    lua_rawseti(L, -2, 1);
    lua_setfield(L, -2, "scenes");
    lua_pop(L, 1);
  }
  double value = 0;
  std::string label;
  int reads = 0;
};

class PersManager : public PersTest {
 protected:
  void SetUp() override {
    PersTest::SetUp();
    // The scene the saved games below list is one the content has.
    Put("assets/scenes/cabin/scene.lua", "level = {}\n");
    QM50::FileIndexBuild();
    QM50::FileIndexMountFolder(Path("assets"), QM50::str());
    ASSERT_FALSE(get_path_helper().find("scenes/cabin/scene.lua").IsEmpty());
  }
  // A manager with a scene-list module (its table marks a saved game) and two recording modules.
  std::unique_ptr<pers_manager> Make() {
    auto m = std::make_unique<pers_manager>();
    m->init("game", "lv");
    m->add_module(&spec);
    m->add_module(&a);
    m->add_module(&b);
    m->set_progress(&progress);
    return m;
  }
  // Polls, as the board does once a frame, until the job has ended (its commit runs on a
  // worker: the job ends once storage has it).
  int PollToEnd(pers_manager& m) {
    int r = pers_manager::kRunning;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(5);
    while ((r = m.poll()) == pers_manager::kRunning && std::chrono::steady_clock::now() < give_up)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return r;
  }
  bool Logged(const std::string& what) const { return std::find(log.begin(), log.end(), what) != log.end(); }
  bool MarkerExists() { return fs::exists(root / "user" / "we_are_saving"); }

  std::vector<std::string> log;
  value_mod spec{"spec"};
  rec_mod a{"a", &log};
  rec_mod b{"b", &log};
  rec_progress progress;
  rec_task task;
};

TEST_F(PersManager, JobsAskModulesInOrderOneStepPerPoll) {
  auto m = Make();
  b.save_results = {1};
  b.load_results = {1};
  m->start_save(&task, false);
  m->total() = 4;  // the scene module's count of steps
  EXPECT_EQ(m->poll(), pers_manager::kRunning);
  EXPECT_EQ(log, (std::vector<std::string>{"b.prepare", "a.prepare", "b.save"})) << "prepare skips the first module";
  EXPECT_EQ(task.runs, 0);
  // One module's step per poll: a module that has finished leaves the next one to the next poll.
  EXPECT_EQ(m->poll(), pers_manager::kRunning);
  EXPECT_EQ(log, (std::vector<std::string>{"b.prepare", "a.prepare", "b.save", "b.save"}));
  EXPECT_EQ(m->poll(), pers_manager::kRunning);
  EXPECT_EQ(log, (std::vector<std::string>{"b.prepare", "a.prepare", "b.save", "b.save", "a.save"}));
  EXPECT_EQ(m->poll(), pers_manager::kRunning) << "the scene list is saved; the commit begins next";
  EXPECT_EQ(task.runs, 0);
  EXPECT_EQ(PollToEnd(*m), pers_manager::kSaved);
  EXPECT_EQ(task.runs, 1) << "the task runs inside the poll that ends the job";
  EXPECT_EQ(log, (std::vector<std::string>{"b.prepare", "a.prepare", "b.save", "b.save", "a.save"}));
  EXPECT_EQ(m->poll(), pers_manager::kIdle);
  EXPECT_EQ(store->get_user_int("game_pers_saved_game", 0), 1);
  m->clear_saved_flag();
  EXPECT_EQ(store->get_user_int("game_pers_saved_game", -1), 0) << "a new game clears the flag";
  EXPECT_EQ(progress.active, std::vector<bool>{false});
  EXPECT_EQ(progress.fractions.size(), 1u);

  log.clear();
  m->start_load(&task, false, true);
  EXPECT_FALSE(Logged("a.reset")) << "a saved game exists";
  EXPECT_EQ(m->poll(), pers_manager::kRunning);
  EXPECT_EQ(m->poll(), pers_manager::kLoaded);
  EXPECT_EQ(log, (std::vector<std::string>{"a.load", "b.load", "b.load"}));
  EXPECT_EQ(task.runs, 2);
  EXPECT_TRUE(m->is_loaded());
  EXPECT_EQ(m->poll(), pers_manager::kIdle);
  EXPECT_EQ(progress.messages, std::vector<std::string>{"loading"});
  EXPECT_EQ(progress.active, (std::vector<bool>{false, true})) << "a load shows the loading screen";

  // A save with modules that finish at once ends once its commit is stored.
  m->start_save(&task, false);
  EXPECT_EQ(PollToEnd(*m), pers_manager::kSaved);
  EXPECT_EQ(task.runs, 3);

  // The manager goes with the board and lets every module free what it holds.
  log.clear();
  m.reset();
  EXPECT_EQ(log, (std::vector<std::string>{"a.release", "b.release"}));
}

TEST_F(PersManager, LoadRequestsResetOnlyWhenNothingIsToBeResumed) {
  const struct {
    bool saved, force, resume, reset;
  } cases[] = {
      {true, true, true, true},    // force starts anew even over a saved game
      {true, false, true, false},  // resume the saved game
      {false, false, true, true},  // nothing to resume
      {false, false, false, false},
      {true, false, false, false},
  };
  for (const auto& c : cases) {
    {
      auto m = Make();
      m->clear_saved_flag();
      m->back_end()->clear_all();
      spec.value = 7;
      if (c.saved) {
        m->start_save(nullptr, false);
        ASSERT_EQ(PollToEnd(*m), pers_manager::kSaved);
      }
      log.clear();
      m->start_load(&task, c.force, c.resume);
      EXPECT_EQ(Logged("a.reset"), c.reset) << c.saved << c.force << c.resume;
      EXPECT_EQ(m->back_end()->has_saved_data(), c.saved && !c.reset) << "entries are cleared with a reset";
      EXPECT_EQ(PollToEnd(*m), pers_manager::kLoaded);
    }
  }
}

TEST_F(PersManager, SaveIsOneCommitAndACutShortSaveLeavesThePreviousOneWhole) {
  {
    auto m = Make();
    spec.value = 1;
    a.entry_text = "first";
    a.save_results = {1, 1};
    m->start_save(&task, true);
    EXPECT_EQ(PollToEnd(*m), pers_manager::kSaved);
    EXPECT_FALSE(MarkerExists());
  }
  EXPECT_EQ(Entry("game_a0"), "first");
  EXPECT_EQ(Entry("game_a2"), "first");
  {
    auto m = Make();
    spec.value = 2;
    a.entry_text = "second";
    a.save_steps = 0;
    a.save_results = {1, 1};
    m->start_save(&task, true);
    EXPECT_EQ(m->poll(), pers_manager::kRunning);
    EXPECT_EQ(m->poll(), pers_manager::kRunning);
    EXPECT_TRUE(MarkerExists());
    // Something else of the game commits the database meanwhile; then the program stops.
    store->set_user_int("sfxlevel", 500);
    store->save();
    m.reset();
    CrashAndRestart();
  }
  EXPECT_EQ(store->get_user_int("sfxlevel", 0), 500);
  EXPECT_EQ(Entry("game_a0"), "first") << "no entry of the unfinished save reached storage";
  EXPECT_EQ(Entry("game_a1"), "first");
  spec.value = 0;
  auto m = Make();
  EXPECT_FALSE(m->last_save_cut_short());
  m->start_load(&task, false, true);
  EXPECT_TRUE(m->last_save_cut_short());
  EXPECT_NE(Log().find("The last save was cut short"), std::string::npos);
  EXPECT_FALSE(MarkerExists());
  EXPECT_EQ(PollToEnd(*m), pers_manager::kLoaded);
  EXPECT_EQ(spec.value, 1) << "the game resumes from the last whole save";
}

// A save whose commit the disk refuses leaves the whole previous save in the file and its
// marker in place (the next start resumes from the last whole save); with room again the next
// save is stored whole.
TEST_F(PersManager, ADiskFullAtTheEndOfASaveKeepsTheWholePreviousSave) {
  CloseStore();
  full_disk::UseFullDiskLayer();
  OpenStore();
  const struct {
    const char* what;
    bool full;
    const char* text;
    int result;
    const char* stored;  // what a second reader finds afterwards
  } steps[] = {
      {"first save", false, "first", pers_manager::kSaved, "first"},
      {"the disk is full at the commit", true, "second", pers_manager::kAborted, "first"},
      {"room again", false, "third", pers_manager::kSaved, "third"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    auto m = Make();
    a.entry_text = step.text;
    a.save_steps = 0;
    a.save_results = {1};
    m->start_save(&task, true);
    EXPECT_EQ(m->poll(), pers_manager::kRunning);
    full_disk::gFull = step.full;
    EXPECT_EQ(PollToEnd(*m), step.result);
    full_disk::gFull = false;
    EXPECT_EQ(MarkerExists(), step.full) << "the marker of a save that was not stored stays";
    QM50::TPrefsDB reader(false);
    for (const char* key : {"game_a0", "game_a1"}) {
      const int n = reader.GetBinary(key, nullptr, 0, 0);
      std::string bytes(size_t(n > 0 ? n : 0), '\0');
      if (n > 0) reader.GetBinary(key, reinterpret_cast<uint8_t*>(bytes.data()), n, 0);
      EXPECT_EQ(bytes, step.stored) << key;
    }
    if (step.full) {
      auto next = Make();
      EXPECT_TRUE(next->check_saving_marker()) << "the next start resumes from the last whole save";
    }
  }
  EXPECT_NE(Log().find("pers: the save was not stored; the previous save stays"), std::string::npos);
  EXPECT_EQ(Log().find("no transaction is active"), std::string::npos);
}

TEST_F(PersManager, MarkerOnlyForMarkedSavesAndAFinishedSaveIsNotReportedCutShort) {
  auto m = Make();
  a.save_results = {1};
  m->start_save(&task, false);
  EXPECT_EQ(m->poll(), pers_manager::kRunning);
  EXPECT_FALSE(MarkerExists());
  EXPECT_EQ(PollToEnd(*m), pers_manager::kSaved);
  a.save_results = {1};
  m->start_save(&task, true);
  EXPECT_EQ(m->poll(), pers_manager::kRunning);
  const std::string marker = Get("user/we_are_saving");
  EXPECT_EQ(PollToEnd(*m), pers_manager::kSaved);
  EXPECT_FALSE(MarkerExists());
  // The program stopped after the commit but before the marker was removed.
  Put("user/we_are_saving", marker);
  auto again = Make();
  again->start_load(nullptr, false, true);
  EXPECT_FALSE(again->last_save_cut_short());
  EXPECT_FALSE(MarkerExists());
  // Another user's marker is left for that user.
  Put("user/we_are_saving", "user:-41l_ 1");
  EXPECT_FALSE(again->check_saving_marker());
  EXPECT_TRUE(MarkerExists());
}

// The count of committed saves comes from storage: a damaged count starts again from 0 instead
// of overflowing, the marked save completes and its marker goes; a damaged marker serial counts
// as a save cut short.
TEST_F(PersManager, CountersReadFromStorageAreRangeChecked) {
  const struct {
    const char* stored;
    int after;  // the count after one more save
    bool logged;
  } cases[] = {
      {"0", 1, false},
      {"41", 42, false},
      {"2147483647", 1, true},
      {"999999999", 1000000000, false},
      {"1000000000", 1, true},
      {"-3", 1, true},
      {"99999999999999999999", 1, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    store->set_user_str("game_pers_saves_committed", c.stored);
    store->save();
    const size_t logged_before = Log().size();
    auto m = Make();
    m->start_save(&task, true);
    ASSERT_TRUE(MarkerExists());
    EXPECT_EQ(PollToEnd(*m), pers_manager::kSaved);
    EXPECT_FALSE(MarkerExists()) << "the marked save completed";
    EXPECT_EQ(store->get_user_int("game_pers_saves_committed", -7), c.after);
    const std::string log = Log().substr(logged_before);
    EXPECT_EQ(log.find("committed saves") != std::string::npos || log.find("pers_saves_committed' is out of range") != std::string::npos,
              c.logged);
  }
  for (const char* marker : {"user:-42ob_ 99999999999999999999", "user:-42ob_ -4", "user:-42ob_ x"}) {
    SCOPED_TRACE(marker);
    Put("user/we_are_saving", marker);
    auto m = Make();
    EXPECT_TRUE(m->check_saving_marker()) << "a damaged serial is a save cut short";
    EXPECT_FALSE(MarkerExists());
  }
}

// A saved game whose scene-list row was deleted (or damaged) while the rows of its scenes are
// there is still the saved game: the list is rebuilt from the rows of the content's scenes, in
// their saved order, play resumes in the first, and nothing is set aside.
TEST_F(PersManager, AMissingSceneListIsRebuiltFromTheSavedScenes) {
  Put("assets/scenes/deck/scene.lua", "level = {}\n");
  QM50::FileIndexBuild();
  QM50::FileIndexMountFolder(Path("assets"), QM50::str());
  for (const char* spec_text : {"", "game_spec = {scenes = {"}) {
    SCOPED_TRACE(spec_text);
    auto put = [&](const char* key, const std::string& text) {
      store->set_user_binary(key, reinterpret_cast<const uint8_t*>(text.data()), int(text.size()));
    };
    put("game_spec", spec_text);
    put("game_deck", "diff = {}");
    put("game_cabin", "diff = {}");
    put("game_lighthouse", "diff = {}");  // no scene of the content
    put("game_a", "a = {}");
    store->set_user_str("game_pers_io_data_saved", "game_spec game_deck game_a game_lighthouse game_cabin");
    store->set_user_int("game_saved_data", 1);
    store->save();
    auto m = Make();
    EXPECT_TRUE(m->has_saved_data());
    EXPECT_EQ(std::string(m->read_entry("game_spec").c_str()),
              "game_spec = {block_amount = 0, scenes = {'deck', 'cabin'}, current_scene = 'deck'}");
    EXPECT_EQ(std::string(store->get_user_str("aside_game_pers_io_data_saved", "").c_str()), "")
        << "nothing is set aside";
    EXPECT_NE(Log().find("it is rebuilt from the saved scenes"), std::string::npos) << Log();
  }
}

TEST_F(PersManager, SavedDataWithoutItsSpecEntryIsNoSavedGame) {
  auto m = Make();
  // A table written outside a save job (the level table on a group change) is kept for the
  // next save job; no save job has ever finished.
  m->write_entry("game_village_lv", "lv = {}", 7);
  EXPECT_EQ(std::string(m->read_entry("game_village_lv").c_str()), "lv = {}");
  EXPECT_FALSE(m->back_end()->has_saved_data());
  EXPECT_FALSE(m->has_saved_data());
  // Saved data whose scene list is missing, damaged or lists no scene is no saved game either.
  for (const char* spec_text : {"", "game_spec = {scenes = {", "game_spec = {scenes = {}}",
                                "game_spec = {scenes = {'../x'}}"}) {
    store->set_user_int("game_saved_data", 1);
    store->set_user_binary("game_spec", reinterpret_cast<const uint8_t*>(spec_text), int(strlen(spec_text)));
    EXPECT_FALSE(m->has_saved_data()) << spec_text;
  }
  m->start_load(&task, false, true);
  EXPECT_TRUE(Logged("a.reset")) << "the game starts anew";
  EXPECT_EQ(Entry("game_village_lv"), "");
  EXPECT_EQ(PollToEnd(*m), pers_manager::kLoaded);
}

TEST_F(PersManager, AModuleThatKeepsAskingOrFailsIsGivenUpAndReset) {
  const struct {
    const char* what;
    bool save;
    int forever;
    int polls_before;  // polls that return running before the job is given up
  } cases[] = {
      {"load asks forever", false, 1, 3},
      {"load error", false, 2, 0},
      {"save asks forever", true, 1, 3},
  };
  for (const auto& c : cases) {
    auto m = Make();
    spec.value = 5;
    b.forever = -1;
    m->start_save(nullptr, false);
    ASSERT_EQ(PollToEnd(*m), pers_manager::kSaved);
    m->set_step_limit(3);
    spec.value = 6;
    b.forever = c.forever;
    log.clear();
    task.runs = 0;
    if (c.save) {
      m->start_save(&task, true);
    } else {
      m->start_load(&task, false, true);
    }
    for (int i = 0; i < c.polls_before; ++i) EXPECT_EQ(m->poll(), pers_manager::kRunning) << c.what;
    EXPECT_EQ(m->poll(), pers_manager::kAborted) << c.what;
    EXPECT_EQ(m->poll(), pers_manager::kIdle) << c.what << ": the board runs again";
    EXPECT_EQ(task.runs, 1) << c.what;
    EXPECT_EQ(Logged("a.reset"), !c.save) << c.what << ": an abandoned load starts from reset modules";
    EXPECT_FALSE(MarkerExists());
    EXPECT_NE(Log().find("job is given up"), std::string::npos);
    b.forever = -1;
    spec.value = 0;
    m->start_load(nullptr, false, true);
    EXPECT_EQ(PollToEnd(*m), pers_manager::kLoaded);
    EXPECT_EQ(spec.value, 5) << c.what << ": the saved game is untouched";
  }
}

// Every saved text gets a plain copy in the user folder, named after the user and the entry,
// only in developer mode and only when the board asked for copies.
TEST_F(PersManager, PlainCopiesOnlyInDeveloperModeWhenAskedFor) {
  const fs::path copy = root / "user" / "-42ob_game_a0_plain.lua";
  const struct {
    bool developer, asked, copied;
  } cases[] = {
      {false, false, false},
      {true, false, false},
      {false, true, false},
      {true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "developer " << c.developer << ", asked " << c.asked);
    fs::remove(copy);
    set_cheat_mode(c.developer);
    auto m = Make();
    if (c.asked) m->set_plain_copies(true);
    a.entry_text = "a = {1}";
    a.save_steps = 0;
    m->start_save(&task, false);
    EXPECT_EQ(PollToEnd(*m), pers_manager::kSaved);
    EXPECT_EQ(fs::exists(copy), c.copied);
    if (c.copied) {
      EXPECT_EQ(Get("user/-42ob_game_a0_plain.lua"), "a = {1}");
    }
  }
  set_cheat_mode(false);
}

TEST_F(PersManager, DisabledManagerRunsASaveTaskAtOnce) {
  auto m = Make();
  m->set_enabled(false);
  m->start_save(&task, false);
  EXPECT_EQ(task.runs, 1);
  EXPECT_EQ(m->poll(), pers_manager::kIdle);
  EXPECT_TRUE(log.empty());
}

TEST_F(PersManager, TableModuleRoundTripsThroughTheContentSaveFunction) {
  const std::string label = "say \"hi\"\nline two \\ caf\xC3\xA9 ]] end";
  {
    auto m = Make();
    spec.value = 3.25;
    spec.label = label;
    m->start_save(nullptr, true);
    ASSERT_EQ(PollToEnd(*m), pers_manager::kSaved);
  }
  CrashAndRestart();
  spec.value = 0;
  spec.label.clear();
  auto m = Make();
  m->start_load(nullptr, false, true);
  ASSERT_EQ(PollToEnd(*m), pers_manager::kLoaded);
  EXPECT_EQ(spec.value, 3.25);
  EXPECT_EQ(spec.label, label);
  EXPECT_EQ(spec.reads, 1);
  // Without resume the saved table is not read.
  m->start_load(nullptr, false, false);
  ASSERT_EQ(PollToEnd(*m), pers_manager::kLoaded);
  EXPECT_EQ(spec.reads, 1);
  // A synchronous load runs the whole job at once; a disabled manager loads nothing.
  spec.value = 0;
  m->load_now(false, true);
  EXPECT_FALSE(m->is_loading());
  EXPECT_EQ(spec.value, 3.25);
  spec.value = 0;
  m->set_enabled(false);
  m->load_now(false, true);
  EXPECT_EQ(spec.value, 0);
}

TEST_F(PersManager, BackEndListsKeysOnceAndReadsNothingAfterAClear) {
  pers_io_prefs io(store.get());
  io.set_prefix("game");
  const std::string utf8 = "\xE2\x9C\x93 \xC3\xA9t\xC3\xA9";
  // One written outside a save job is kept for the next one, which stores it with its own.
  io.write_entry("game_x", utf8.data(), int(utf8.size()));
  EXPECT_EQ(std::string(store->get_user_str("game_pers_io_data_saved", "").c_str()), "");
  io.begin_save();
  io.write_entry("game_x", utf8.data(), int(utf8.size()));
  io.write_entry("game_y", "y", 1);
  EXPECT_TRUE(io.end_save());
  EXPECT_EQ(std::string(store->get_user_str("game_pers_io_data_saved", "").c_str()), "game_x game_y");
  EXPECT_EQ(std::string(io.read_entry("game_x").c_str()), utf8);
  io.clear_all();
  EXPECT_FALSE(io.has_saved_data());
  EXPECT_EQ(std::string(io.read_entry("game_x").c_str()), "");
  EXPECT_EQ(std::string(store->get_user_str("game_pers_io_data_saved", "?").c_str()), "");
  EXPECT_EQ(store->get_user_int("game_saved_data", -1), 0);
}

// A saved row past the bound of a saved table is refused at the read, from its stored length,
// with a log line naming it: it never reaches memory whole (a 50 MB row would cost a minute of
// black screen to read and decipher before the bound on running it refused it). A row at the
// bound reads whole; keeping the saved game aside skips the refused row.
TEST_F(PersManager, ARowPastTheBoundIsRefusedAtTheRead) {
  pers_io_prefs io(store.get());
  io.set_prefix("game");
  const std::string atBound(size_t(kMaxSavedTextBytes), 'a');
  const std::string past(size_t(kMaxSavedTextBytes) + 64, 'p');
  store->set_user_binary("game_at", reinterpret_cast<const uint8_t*>(atBound.data()), int(atBound.size()));
  store->set_user_binary("game_past", reinterpret_cast<const uint8_t*>(past.data()), int(past.size()));
  store->set_user_str("game_pers_io_data_saved", "game_at game_past");
  store->set_user_int("game_saved_data", 1);
  store->save();
  ASSERT_TRUE(io.has_saved_data());
  EXPECT_EQ(io.read_entry("game_at").ByteLength(), kMaxSavedTextBytes);
  EXPECT_EQ(io.read_entry("game_past").ByteLength(), 0);
  const std::string log = Log();
  EXPECT_NE(log.find("the stored value of 'game_past' has"), std::string::npos) << log;
  EXPECT_NE(log.find("more than the 1048576 a text may have; it is not read"), std::string::npos) << log;
  EXPECT_EQ(Log().find("'game_at' has"), std::string::npos);
  io.keep_aside();
  EXPECT_EQ(std::string(store->get_user_str("aside_game_pers_io_data_saved", "").c_str()), "aside_game_at");
}

// The commit of a save runs after the modules' steps, off the board's thread. Whatever happens
// while it runs, the saved game is whole: a read of an entry waits for it and sees the new save,
// and a manager that goes away meanwhile (the game closed) leaves the new save whole, its marker
// not counted as a save cut short.
TEST_F(PersManager, WhatHappensDuringTheCommitSeesAWholeSave) {
  const struct {
    const char* what;
    bool close;  // the game closes during the commit; else an entry is read then
  } cases[] = {{"an entry read", false}, {"the game closed", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    {
      auto m = Make();
      a.entry_text = "old";
      a.save_steps = 0;
      a.save_results = {1};
      m->start_save(&task, true);
      ASSERT_EQ(PollToEnd(*m), pers_manager::kSaved);
    }
    auto m = Make();
    a.entry_text = "new";
    a.save_steps = 0;
    a.save_results = {1};
    m->start_save(&task, true);
    // b, a (two steps) and the scene list, then the poll that begins the commit.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(m->poll(), pers_manager::kRunning);
    EXPECT_TRUE(m->is_saving());
    if (c.close) {
      m.reset();
    } else {
      EXPECT_EQ(std::string(m->read_entry("game_a0").c_str()), "new");
      EXPECT_EQ(PollToEnd(*m), pers_manager::kSaved);
      EXPECT_FALSE(MarkerExists());
    }
    CrashAndRestart();
    EXPECT_EQ(Entry("game_a0"), "new");
    EXPECT_EQ(Entry("game_a1"), "new");
    auto next = Make();
    EXPECT_FALSE(next->check_saving_marker()) << "the save was stored whole";
  }
}

}  // namespace
