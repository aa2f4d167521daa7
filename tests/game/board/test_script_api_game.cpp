// The board's Lua globals, called from Lua in the game's window script against the real board
// over the demo content (the cabin airship1 loaded through a load job): the running object and
// scene, messages to objects, scene changes, the click blocker, the inventory bar and drag
// targets, requesters and descriptions, per-user integers of a real profile store, settings,
// input, time and randomness, the fade, metrics on the game-state bus and the diagnostics. The
// scripts are tests/fixtures/script_api_game/probe.lua, found only through the board's search
// folders. Once the board is deleted, its globals do nothing harmful, the profile store's own
// functions are back and the start-up script runner too.

#include <gtest/gtest.h>

#include <lua.hpp>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/debug_output.h"
#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "board/cursor_manager.h"
#include "board/game_manager.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/script_api_game.h"
#include "board/t5_board.h"
#include "core/app/gamestate.h"
#include "core/app/gamestatehandler.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/file/stringtable.h"
#include "core/script/luafunction.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "entities/drag_controller.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "objects/object.h"
#include "objects/object_factory.h"
#include "persist/pers_io.h"
#include "persist/profiles.h"
#include "properties/datatype.h"
#include "sound/music_manager.h"
#include "support/memory_pers_io.h"
#include "support/renderer_fixture.h"
#include "support/temp_folder.h"
#include "support/window_support.h"

namespace {

namespace fs = std::filesystem;
using namespace QM50;

// Saved tables kept in memory.
str lookup_text(const str& id) { return game_text(id); }

// Every change offered to the game-state bus, as "key=value".
std::vector<std::string>* gBusLog = nullptr;
class bus_recorder : public TGameStateHandler {
 public:
  bool OnSetState(const char* key, const char* value) override {
    if (gBusLog) gBusLog->push_back(std::string(key) + "=" + value);
    return false;
  }
};
bool bus_platform_up() { return true; }

// What the board's message manager says of its send logging, for a script to ask.
message_mngr* gMessages = nullptr;
int lua_logging_now(lua_State* L) {
  lua_pushboolean(L, gMessages && gMessages->get_logging());
  return 1;
}

// The names the board registers, in registration order.
const char* const kBoardGlobals[] = {
    "script_execute", "whoami",       "whereami",       "msg_send",          "goto_scene",     "jump",
    "requester",      "get_item",     "get_inv_item",   "get_inv_n",         "wtf_kill_inv",   "wtf_kill_item",
    "add_drag_on",    "game_over",
    "move",           "allow_click",  "debug_message",  "debug_message_fatal", "debug_dump",   "get_dt",
    "set_pointer",    "random",       "frandom",        "user_finished",     "check_previsa",  "description",
    "description_clean", "editor_warning", "board_state", "set_user_int",    "get_user_int",   "fade_in",
    "fade_out",       "mouse_x",      "mouse_y",        "mouse_lmb",         "mouse_rmb",      "get_game_state",
    "metric_act",     "metric_set",   "config_set",     "attach_fx",         "fx_is_complete", "fx_set_play",
    "fx_reset",       "fx_set_time",  "fx_set_dir",     "fx_set_looping",    "fx_set_t",       "fx_set_numeric_pos",
    "fx_set_org",     "fx_set_dest",  "fx_fix_pos",     "timed_get_t",       "cue_cue",        "cue_sting",
    "cue_good",       "cue_bad",      "cue_elvane",     "music_level_prog",  "context_start",  "sfx_load",
    "sfx_play",       "sfx_stop",     "sfx_pause",      "sfx_last_played_time", "sfx_pause_all", "lua_context_debug",
};

class ScriptApiGame : public rtest::DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    ASSERT_FALSE(mFolder.path().empty());
    mRoot = mFolder.path();
    for (const char* folder : {"user", "common", "desktop"}) fs::create_directories(mRoot / folder);
    // The game's assets folder as the game mounts it; the per-user folders are the test's own.
    mSaved = fs::current_path();
    fs::current_path(KS_SOURCE_DIR);
    FileIndexClear();
    FileIndexParseExclusions("-*");
    SetFileRoots(str((mRoot / "user").c_str()), str((mRoot / "common").c_str()), str((mRoot / "desktop").c_str()));
    FileIndexBuild();
    FileIndexMountFolder(KS_FIXTURES_DIR "/script_api_game", "probe/");
    TSettings::Set("previsa", "0");
    TGameState::SetPlatformQuery(&bus_platform_up);
    gBusLog = &mBus;
    TGameState::AddHandler(new bus_recorder);

    mWindows = std::make_unique<TWindowManager>();
    mWindows->SetHost(&mHost);
    mScript = new TWindowScript();
    mWindows->SetScript(mScript);  // the host's task list owns it
    mScript->DoLuaString("debug_file_output = 1");
    set_game_script(mScript);
    game_manager_startup(nullptr);
    debug_output_init();
    set_screen_size(1024, 768);
    ASSERT_TRUE(mStrings.Load(str("strings.xml")));
    cache_text_table(&mStrings);

    auto* store = new profiles();
    set_game_profiles(store);
    ASSERT_TRUE(store->init(true));
    store->add_user("Ann");
    auto* cursor = new tirel_cursor();
    set_game_cursor(cursor);
    cursor->load_config();

    dt_set_text_lookup(lookup_text);
    ASSERT_TRUE(game_run_script("settings.lua"));

    b = std::make_unique<t5_board>();
    b->set_pers_io(new memory_pers_io(&mEntries));
    b->set_entity_handler(&mHandler);
    b->init("game", "lv");
    // No game window here: the bar, the scene layer and the description box where its layout
    // puts them.
    b->inventory().set_rect(112, 676, 800, 92);
    b->scene_layer_entity().set_rect(0, 0, 1024, 768);
    b->description().init(512, 636, 700, 60, nullptr);
    // The fixture's scripts are found through a search folder of their own.
    get_path_helper().set_slot(get_path_helper().add_slot(), "probe/");
  }
  void TearDown() override {
    b.reset();
    dt_set_text_lookup(nullptr);
    release_game_globals();
    cache_text_table(nullptr);
    set_game_script(nullptr);
    debug_output_shutdown();
    mWindows.reset();
    mHost.tasks.Clear();
    TGameState::DestroyInstance();
    TGameState::SetPlatformQuery(nullptr);
    gBusLog = nullptr;
    mouse_state::instance().reset();
    set_game_mouse_pos(0.0f, 0.0f);
    set_game_frame_time(0.0f);
    TSettings::Set("previsa", "");
    get_path_helper() = path_helper();
    FileIndexClear();
    SetFileRoots(str(), str(), str());
    fs::current_path(mSaved);
    DeviceTest::TearDown();
  }

  lua_State* L() { return mScript->GetState(); }
  // Runs Lua text in the game's script; false (with the error) when it fails.
  ::testing::AssertionResult Lua(const std::string& text) {
    if (luaL_dostring(L(), text.c_str()) == 0) return ::testing::AssertionSuccess();
    ::testing::AssertionResult failure = ::testing::AssertionFailure() << lua_tostring(L(), -1);
    lua_pop(L(), 1);
    return failure;
  }
  // The value of a Lua expression as text (tostring).
  std::string Eval(const std::string& expression) {
    EXPECT_TRUE(Lua("eval_result = tostring(" + expression + ")")) << expression;
    return mScript->GetGlobalString("eval_result").c_str();
  }
  std::string DebugLines() {
    std::ifstream in(mRoot / "user" / "debug_output.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Starts a new game in the cabin and runs updates until it is current and playing.
  void EnterCabin() {
    ASSERT_TRUE(b->start_game("airship1", true, true, false));
    for (int i = 0; i < 30 && !(b->get_current_scene() && b->states().root_id() == kStateGame); ++i) {
      set_game_frame_time(0.1f);
      b->update();
    }
    ASSERT_NE(b->get_current_scene(), nullptr);
    ASSERT_EQ(b->states().root_id(), kStateGame);
  }
  object* Cabin(const char* name) { return b->registry()->find(b->find_scene("airship1"), name); }

  TempFolder mFolder{"ks_api_game_"};
  fs::path mRoot, mSaved;
  wintest::FakeHost mHost;
  std::unique_ptr<TWindowManager> mWindows;
  TWindowScript* mScript = nullptr;
  TStringTable mStrings;
  std::map<std::string, std::string> mEntries;
  std::vector<std::string> mBus;
  std::unique_ptr<t5_board> b;
  ent_handler mHandler;
};

TEST_F(ScriptApiGame, TheBoardRegistersItsGlobalsOverTheStartUpOnes) {
  for (const char* name : kBoardGlobals) EXPECT_EQ(Eval(std::string("type(") + name + ")"), "function") << name;
  // The profile store's get_user_int takes a default; the board's always uses 0.
  EXPECT_EQ(Eval("get_user_int('never_stored', 5)"), "0");
  // The start-up script runner takes complete names only; the board's searches the folders.
  ASSERT_TRUE(Lua("script_execute('probe.lua')"));
  EXPECT_EQ(Eval("probe_loaded"), "1");
  // Registering again does nothing (the globals stay bound once).
  b->game_api()->register_functions();
  EXPECT_EQ(Eval("get_user_int('never_stored', 5)"), "0");
}

TEST_F(ScriptApiGame, ObjectsScenesAndMessages) {
  ASSERT_TRUE(Lua("script_execute('probe.lua')"));
  // Before any object callback ran, and with no scene yet.
  EXPECT_EQ(Eval("whoami()"), "");
  EXPECT_EQ(Eval("whereami()"), "");
  EnterCabin();
  EXPECT_EQ(Eval("whereami()"), "airship1");
  EXPECT_EQ(Eval("board_state()"), "1");
  EXPECT_EQ(Eval("get_game_state()"), "1");

  // Inside the door's callback the door is the current object.
  lua_getglobal(L(), "probe_current_object");
  TLuaFunction callback(L());
  b->call_object_callback(Cabin("door_deck"), &callback);
  const struct {
    const char* key;
    const char* want;
  } seen[] = {
      {"whoami", "door_deck"},
      {"active", "true"},
      {"x", "858.000000"},
      {"other_x", "392.000000"},
      {"missing", ""},
      {"unknown_message", ""},
  };
  for (const auto& c : seen) EXPECT_EQ(Eval(std::string("seen.") + c.key), c.want) << c.key;
  // Messages change objects: the crank's get goes inactive.
  EXPECT_EQ(Eval("msg_send('activate', 'crank_get', {activate = false})"), "");
  EXPECT_EQ(Eval("msg_send('active?', 'crank_get', {})"), "false");
}

TEST_F(ScriptApiGame, SceneChangesAskTheBoard) {
  EnterCabin();
  // A change to no scene would leave the game dark for good.
  ASSERT_TRUE(Lua("goto_scene('') jump() move(nil)"));
  EXPECT_FALSE(b->change_pending());
  EXPECT_EQ(Eval("board_state()"), std::to_string(kStateGame));
  EXPECT_NE(DebugLines().find("board: A scene change to no scene is refused"), std::string::npos);

  struct change_case {
    const char* call;
    const char* scene;
    bool unloads;
  } cases[] = {
      {"goto_scene('airship2', true, false)", "airship2", true},
      {"goto_scene('airship1')", "airship1", false},
      {"jump('airship2')", "airship2", true},
      {"move('airship1')", "airship1", false},
      {"goto_scene('airship2', 1)", "airship2", true},
  };
  for (const change_case& c : cases) {
    SCOPED_TRACE(c.call);
    ASSERT_TRUE(Lua(c.call));
    EXPECT_TRUE(b->change_pending());
    EXPECT_EQ(std::string(b->pending_scene().c_str()), c.scene);
    EXPECT_EQ(b->pending_change_unloads(), c.unloads);
    // The change runs through the end state.
    EXPECT_EQ(Eval("board_state()"), std::to_string(kStateEnd));
    EXPECT_EQ(Eval("get_game_state()"), std::to_string(kStateEnd));
  }
}

TEST_F(ScriptApiGame, AllowClickCountsBlocksAndNeverGoesBelowZero) {
  struct click_case {
    const char* calls;
    int count;
    const char* last_line;
  } cases[] = {
      {"allow_click(true)", 0, "allow_click: allow_click(true). Amount after = 0"},
      {"allow_click(false) allow_click(false) allow_click(true)", 1, "allow_click: allow_click(true). Amount after = 1"},
      {"allow_click(false)", 1, "allow_click: allow_click(false). Amount after = 1"},
      {"allow_click()", 1, "allow_click: allow_click(false). Amount after = 1"},
      {"allow_click(false) allow_click(true) allow_click(true) allow_click(true)", 0,
       "allow_click: allow_click(true). Amount after = 0"},
  };
  for (const click_case& c : cases) {
    SCOPED_TRACE(c.calls);
    while (b->allow_click_counter() > 0) b->block_clicks(false);
    ASSERT_TRUE(Lua(c.calls));
    EXPECT_EQ(b->allow_click_counter(), c.count);
    const std::string lines = DebugLines();
    const size_t last = lines.rfind("allow_click: ");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(lines.substr(last, lines.find('\n', last) - last), c.last_line);
  }
}

TEST_F(ScriptApiGame, ProfileValuesAndSettings) {
  profiles* store = game_profiles();
  struct value_case {
    const char* lua;
    const char* want;
  } cases[] = {
      {"get_user_int('coins')", "0"},
      {"(function() set_user_int('coins', 7) return get_user_int('coins') end)()", "7"},
      {"(function() set_user_int('coins', '12') return get_user_int('coins', 99) end)()", "12"},
      {"user_finished()", "false"},
      {"(function() set_user_int('finished', 1) return user_finished() end)()", "true"},
      {"check_previsa()", "false"},
  };
  for (const value_case& c : cases) EXPECT_EQ(Eval(c.lua), c.want) << c.lua;
  // Written through the store and committed.
  EXPECT_EQ(store->get_user_int("coins", -1), 12);
  TSettings::Set("previsa", "1");
  EXPECT_EQ(Eval("check_previsa()"), "true");

  TSettings::Set("encryptionkey", "the key");
  TSettings::Set("cheatmode", "0");
  TSettings::Set("mycheats", "0");
  struct setting_case {
    const char* key;
    const char* before;
    bool changes;
  } settings[] = {
      {"windowtitle", "", true},
      {"ks_context", "", true},
      {"encryptionkey", "the key", false},
      {"cheatmode", "0", false},
      {"mycheats", "0", false},
      {"cheatcode", "", false},
      {"computerid", "", false},
  };
  for (const setting_case& c : settings) {
    SCOPED_TRACE(c.key);
    TSettings::Set(c.key, c.before);
    ASSERT_TRUE(Lua(std::string("config_set('") + c.key + "', 'from a script')"));
    EXPECT_EQ(std::string(TSettings::Get(c.key, "").c_str()), c.changes ? "from a script" : c.before);
    if (!c.changes) {
      EXPECT_NE(DebugLines().find(std::string("config_set may not change the setting ") + c.key), std::string::npos);
    }
  }
  for (const char* key : {"encryptionkey", "cheatmode", "mycheats", "cheatcode", "computerid", "windowtitle", "ks_context"})
    TSettings::Set(key, "");
}

TEST_F(ScriptApiGame, InputTimeAndRandomness) {
  set_game_mouse_pos(300.0f, 200.5f);
  set_game_frame_time(0.25f);
  mouse_state::instance().press(1, 10.0f, 10.0f);
  struct input_case {
    const char* lua;
    const char* want;
  } cases[] = {
      {"mouse_x()", "300"},         {"mouse_y()", "200.5"},   {"mouse_lmb()", "false"},
      {"mouse_rmb()", "true"},      {"get_dt()", "0.25"},     {"random(1)", "0"},
      {"random(0)", "0"},           {"random()", "0"},        {"random('not a number')", "0"},
  };
  for (const input_case& c : cases) EXPECT_EQ(Eval(c.lua), c.want) << c.lua;
  // Numeric text converts; results stay below n and frandom within [centre - w/2, centre + w/2).
  ASSERT_TRUE(Lua("lo, hi, flo, fhi = 99, -1, 99, -99 "
                  "for i = 1, 500 do "
                  "  local r = random('5') if r < lo then lo = r end if r > hi then hi = r end "
                  "  local f = frandom(10, 4) if f < flo then flo = f end if f > fhi then fhi = f end "
                  "end"));
  EXPECT_EQ(Eval("lo"), "0");
  EXPECT_EQ(Eval("hi"), "4");
  const double flo = std::stod(Eval("flo")), fhi = std::stod(Eval("fhi"));
  EXPECT_GE(flo, 8.0);
  EXPECT_LT(fhi, 12.0);
  EXPECT_LT(flo, 8.5);
  EXPECT_GT(fhi, 11.5);
}

TEST_F(ScriptApiGame, FadesPointerAndDescriptions) {
  darkener& fade = b->fade_darkener();
  fade.hide();
  // Darkens fully over the time given, then lightens over the other.
  ASSERT_TRUE(Lua("fade_in(2)"));
  EXPECT_TRUE(fade.is_active());
  EXPECT_FLOAT_EQ(fade.fade_time(), 2.0f);
  EXPECT_NEAR(fade.advance(1.0f), 0.5f, 1e-5f);
  EXPECT_NEAR(fade.advance(1.5f), 1.0f, 1e-5f);
  ASSERT_TRUE(Lua("fade_out(0.5)"));
  EXPECT_FLOAT_EQ(fade.fade_time(), 0.5f);
  EXPECT_TRUE(fade.is_fading());
  fade.advance(0.6f);
  fade.advance(0.1f);
  EXPECT_FALSE(fade.is_active());

  tirel_cursor* cursor = game_cursor();
  ASSERT_TRUE(Lua("set_pointer('hand')"));
  EXPECT_EQ(cursor->selected_id(), cursor->id_of("hand"));
  EXPECT_GT(cursor->selected_id(), 1);

  ASSERT_TRUE(Lua("description('airship1_door_tip')"));
  EXPECT_EQ(std::string(b->last_description().c_str()), "To the deck");
  EXPECT_EQ(b->description().state(), description_box::kShown);
  ASSERT_TRUE(Lua("description_clean()"));
  EXPECT_EQ(b->description().state(), description_box::kHidden);

  // A requester opens its window over the texts, handed over as values: quotes stay quotes.
  ASSERT_EQ(mWindows->GetModalCount(), 0);
  ASSERT_TRUE(Lua("requester('airship1_crank_tip', 'A \\\"quoted\\\" title ]] x')"));
  EXPECT_EQ(mWindows->GetModalCount(), 1);
  EXPECT_EQ(Eval("gDialogTable.title"), "A \"quoted\" title ]] x");
  EXPECT_EQ(Eval("gDialogTable.body"), "airship1_crank_tip");
  // A tutorial hint is not shown to a player who turned the tutorials off.
  ASSERT_TRUE(Lua("set_user_int('tutorial_on', 0) requester('airship1_door_tip', 'hint', 300, 200)"));
  EXPECT_EQ(mWindows->GetModalCount(), 1);
  EXPECT_EQ(Eval("gDialogTable.body"), "airship1_crank_tip");
}

TEST_F(ScriptApiGame, TimedProgrammesSwitchTheMessageLoggingOffWhileAnEntryRuns) {
  EnterCabin();
  gMessages = &b->game_api()->messages();
  lua_register(L(), "logging_now", &lua_logging_now);
  ASSERT_TRUE(Lua(R"(
    during = "not run"
    attach_fx({ kind = "timed", name = "show", program = {
      { name = "a", start_time = 0, end_time = 2, run = function() during = logging_now() end } } }, "door_deck")
    fx_reset("show", "door_deck")
  )"));
  set_game_frame_time(0.5f);
  Cabin("door_deck")->update();
  EXPECT_EQ(Eval("during"), "false");
  EXPECT_TRUE(gMessages->get_logging());
  gMessages = nullptr;
}

// A timed programme whose entry attaches more effects to its own object while the object walks
// its effects: the list grows under the walk (many times over, so that it moves), and the new
// effects start with the next update.
TEST_F(ScriptApiGame, EffectsAttachedWhileTheObjectUpdatesStartWithTheNextUpdate) {
  EnterCabin();
  object* door = Cabin("door_deck");
  ASSERT_TRUE(door);
  ASSERT_TRUE(Lua(R"(
    runs = 0
    attach_fx({ kind = "timed", name = "show", program = {
      { name = "a", start_time = 0.5, end_time = 2, run = function()
          runs = runs + 1
          if runs == 1 then
            for i = 1, 40 do
              attach_fx({ kind = "alpha", name = "late" .. i }, "")
              fx_reset("late" .. i, "")
            end
          end
        end } } }, "door_deck")
    fx_reset("show", "door_deck")
  )"));
  ASSERT_EQ(door->get_effects().size(), 1u);
  set_game_frame_time(0.5f);
  door->update();
  EXPECT_EQ(Eval("runs"), "1");
  ASSERT_EQ(door->get_effects().size(), 41u);
  // None of the late effects advanced in the update that attached them.
  for (size_t i = 1; i < door->get_effects().size(); ++i) EXPECT_EQ(door->get_effects()[i]->get_t(), 0.0f) << i;
  door->update();
  EXPECT_EQ(Eval("runs"), "2");
  EXPECT_GT(door->get_effects()[1]->get_t(), 0.0f);
  set_game_frame_time(0.0f);
}

// A scene's on_print runs every frame with the message logging off; it is on again after.
TEST_F(ScriptApiGame, ASceneRunsItsOnPrintWithTheMessageLoggingOff) {
  EnterCabin();
  gMessages = &b->game_api()->messages();
  lua_register(L(), "logging_now", &lua_logging_now);
  ASSERT_TRUE(Lua("during = 'not run' probe_level = { on_print_fnc = function() during = logging_now() end }"));
  std::unique_ptr<TLuaTable> level(mScript->GetGlobalTable("probe_level"));
  ASSERT_TRUE(level);
  scene* probe = b->create_scene("probe_scene");
  probe->create_objects(*level);
  probe->load_with_diff(*level, nullptr);
  ASSERT_TRUE(gMessages->get_logging());
  probe->update();
  EXPECT_EQ(Eval("during"), "false");
  EXPECT_TRUE(gMessages->get_logging());
  gMessages = nullptr;
}

// With metrics on, moving to another scene records the area, the scene left and the one gone
// to; entering the scene already shown records nothing.
TEST_F(ScriptApiGame, MovingToAnotherSceneIsRecordedForTheMetrics) {
  EnterCabin();
  b->set_metrics(true);
  const auto scene_keys = [this] {
    std::vector<std::string> out;
    for (const std::string& line : mBus)
      if (line.rfind("Area=", 0) == 0 || line.rfind("SceneLeft=", 0) == 0 || line.rfind("WentTo=", 0) == 0)
        out.push_back(line);
    return out;
  };
  mBus.clear();
  ASSERT_TRUE(Lua("move('airship2')"));
  for (int i = 0; i < 60 && !(b->current_scene_name() == "airship2" && b->states().root_id() == kStateGame); ++i) {
    set_game_frame_time(0.1f);
    b->update();
    b->fade_darkener().update_and_draw(0.0f, 0.0f);
  }
  ASSERT_STREQ(b->current_scene_name().c_str(), "airship2");
  const std::string area = b->groups().group_of("airship2").c_str();
  EXPECT_EQ(scene_keys(), (std::vector<std::string>{"Area=" + area, "SceneLeft=airship1", "WentTo=airship2"}));
  mBus.clear();
  b->go_to_scene("airship2", false);
  EXPECT_TRUE(scene_keys().empty());
}

// A click that changes something is counted for the usage metrics only while they are on.
TEST_F(ScriptApiGame, UsefulClicksAreCountedOnlyWithMetricsOn) {
  EnterCabin();
  const auto counted = [this] {
    int n = 0;
    for (const std::string& line : mBus) n += line.rfind("SceneUsefulClicks=", 0) == 0 ? 1 : 0;
    return n;
  };
  mBus.clear();
  b->set_metrics(false);
  Cabin("door_deck")->click(0, 0);
  EXPECT_EQ(counted(), 0);
  b->set_metrics(true);
  Cabin("door_deck")->click(0, 0);
  EXPECT_EQ(counted(), 1);
}

TEST_F(ScriptApiGame, InventoryAndDragTargets) {
  EnterCabin();
  struct inventory_case {
    const char* lua;
    const char* want;
  } cases[] = {
      {"get_item('no_such_item', 100, 100)", "false"},
      // A scene object is no item: it belongs to a scene.
      {"get_item('crank_get', 100, 100)", "false"},
      {"get_inv_n()", "0"},
      {"get_item('crank', 392, 498)", "true"},
      {"get_inv_n()", "1"},
      {"get_inv_item(0)", ""},
      {"get_inv_item(2)", ""},
      {"get_inv_item()", ""},
  };
  for (const inventory_case& c : cases) EXPECT_EQ(Eval(c.lua), c.want) << c.lua;
  // Landed, the crank is held in the first slot.
  b->inventory().finish_flights();
  EXPECT_EQ(Eval("get_inv_item(1)"), "crank");
  EXPECT_EQ(Eval("get_inv_item('1')"), "crank");
  ASSERT_TRUE(Lua("wtf_kill_item('no_such_item')"));
  EXPECT_EQ(Eval("get_inv_n()"), "1");
  ASSERT_TRUE(Lua("wtf_kill_item('crank')"));
  EXPECT_EQ(Eval("get_inv_n()"), "0");
  EXPECT_EQ(Eval("get_inv_item(1)"), "");
  ASSERT_TRUE(Lua("get_item('crank', 0, 0)"));
  b->inventory().finish_flights();
  EXPECT_EQ(Eval("get_inv_n()"), "1");
  ASSERT_TRUE(Lua("wtf_kill_inv()"));
  EXPECT_EQ(Eval("get_inv_n()"), "0");

  // An item the player carries is let go before it leaves the bar.
  ASSERT_TRUE(Lua("get_item('crank', 0, 0)"));
  const auto frame = [this] {
    set_game_frame_time(0.05f);
    mHandler.update();
    b->update();
    Begin(0xFF000000u);
    ASSERT_TRUE(r->Begin2d());
    b->draw_scene();
    b->draw_hud();
    r->End2d();
    r->EndDraw(1);
  };
  const auto move = [](float x, float y) {
    mouse_state::instance().move(x, y);
    set_game_mouse_pos(x, y);
  };
  for (int i = 0; i < 20; ++i) frame();
  // A click on the first slot picks the crank up; it follows the pointer.
  move(162, 722);
  mouse_state::instance().press(0, 162, 722);
  frame();
  mouse_state::instance().release(0);
  frame();
  move(400, 300);
  frame();
  frame();
  drag_controller& drag = mHandler.get_drag_controller();
  ASSERT_TRUE(drag.is_dragging());
  ASSERT_EQ(drag.dragged_object(), b->registry()->find(nullptr, "crank"));
  ASSERT_TRUE(Lua("wtf_kill_item('crank')"));
  EXPECT_FALSE(drag.is_dragging());
  EXPECT_EQ(Eval("get_inv_n()"), "0");

  // Objects of the shown scene become drag targets by name.
  ASSERT_TRUE(Lua("add_drag_on('door_deck') add_drag_on('no_such_object') add_drag_on()"));
  EXPECT_TRUE(b->scene_layer_entity().is_drop_target(Cabin("door_deck")));
  EXPECT_FALSE(b->scene_layer_entity().is_drop_target(Cabin("crank_get")));
}

TEST_F(ScriptApiGame, MetricsGoToTheGameStateBus) {
  EnterCabin();
  TGameState::Instance()->SetState("SceneHintsUsed", "3");
  TGameState::Instance()->SetState("DifficultyMode", "hard");
  ASSERT_TRUE(Lua("metric_set('Level', 'cabin')"));
  mBus.clear();
  ASSERT_TRUE(Lua("metric_act('crank taken')"));
  // The cabin's group (scenes/groups.lua), then the cabin.
  EXPECT_EQ(mBus, (std::vector<std::string>{"begin-status=TaskComplete", "add-value=crank taken", "add-value=airship",
                                            "add-value=airship1", "add-timer=GameTime", "add-value=3",
                                            "add-value=hard", "end-status=0", "NumberTasksCompleted=1"}));
  EXPECT_EQ(std::string(TGameState::Instance()->GetState("Level").c_str()), "cabin");
  EXPECT_EQ(std::string(TGameState::Instance()->GetState("NumberTasksCompleted").c_str()), "1");
}

TEST_F(ScriptApiGame, Diagnostics) {
  ASSERT_TRUE(Lua("script_execute('probe.lua')"));
  ASSERT_TRUE(Lua("debug_message('a line with %s and %d kept as it is') editor_warning('ignored')"));
  EXPECT_NE(DebugLines().find("script: a line with %s and %d kept as it is\n"), std::string::npos);
  ASSERT_TRUE(Lua("debug_dump('dump_me')"));
  ASSERT_EQ(mEntries.count("game_dump_dump_me"), 1u);
  EXPECT_NE(mEntries["game_dump_dump_me"].find("42"), std::string::npos);
  EXPECT_NE(mEntries["game_dump_dump_me"].find("dumped"), std::string::npos);
  ASSERT_TRUE(Lua("lua_context_debug('ctx', 'called from')"));
  EXPECT_NE(DebugLines().find("ctx: called from"), std::string::npos);
  EXPECT_EXIT(Lua("debug_message_fatal('the end')"), ::testing::ExitedWithCode(1), "script: the end");
}

TEST_F(ScriptApiGame, AfterTheBoardIsDeletedItsGlobalsDoNothingHarmful) {
  EnterCabin();
  ASSERT_TRUE(Lua("script_execute('probe.lua')"));
  // A global that something else took over meanwhile is not the board's to replace.
  ASSERT_TRUE(Lua("whereami = function() return 'replaced' end"));
  b.reset();

  std::string names = "{";
  for (const char* name : kBoardGlobals) names += std::string("'") + name + "',";
  names += "}";
  // The store's get_user_int is back (it honours a default), so is the start-up script runner.
  EXPECT_EQ(Eval("get_user_int('never_stored', 5)"), "5");
  ASSERT_TRUE(Lua("set_user_int('after', 3)"));
  EXPECT_EQ(game_profiles()->get_user_int("after", 0), 3);
  EXPECT_EQ(Eval("whereami()"), "replaced");
  // Everything else answers nothing and touches nothing, whatever it is given.
  EXPECT_EQ(Eval("call_all(" + names + ")"), "");
  EXPECT_EQ(Eval("result_counts({'whoami', 'msg_send', 'random', 'mouse_x', 'board_state', 'fade_in', 'sfx_load', "
                 "'timed_get_t', 'fx_is_complete'})"),
            "whoami=0 msg_send=0 random=0 mouse_x=0 board_state=0 fade_in=0 sfx_load=0 timed_get_t=0 "
            "fx_is_complete=0");
  // The start-up runner takes complete names: the search folder of the board is gone with it.
  ASSERT_TRUE(Lua("probe_loaded = 0 script_execute('probe/probe.lua')"));
  EXPECT_EQ(Eval("probe_loaded"), "1");
}

TEST_F(ScriptApiGame, AStoreThatIsNoLongerTheGamesIsNotBroughtBack) {
  // Its functions would reach a store the game has let go of.
  std::unique_ptr<profiles> old(game_profiles());
  set_game_profiles(nullptr);
  b.reset();
  EXPECT_EQ(Eval("select('#', get_user_int('k', 5))"), "0");
  EXPECT_EQ(Eval("select('#', set_user_int('k', 5))"), "0");
}

// The pointer follows the states: the dragging pointer while an item is carried, the system
// pointer once it is put down and during the fade before a scene change.
TEST_F(ScriptApiGame, TheStatesSelectTheGamesPointer) {
  EnterCabin();
  tirel_cursor* cursor = game_cursor();
  ASSERT_NE(cursor, nullptr);
  struct step {
    const char* lua;
    int state;
    int32_t pointer;
  } steps[] = {
      {"set_pointer('hand')", kStateDragging, cursor->id_of("drag")},
      {"", kStateGame, 1},
      {"set_pointer('hand')", kStateEnd, 1},
      {"", kStateGame, 1},
  };
  ASSERT_EQ(cursor->id_of("drag"), 6);
  for (const step& s : steps) {
    SCOPED_TRACE(s.state);
    if (*s.lua) {
      ASSERT_TRUE(Lua(s.lua));
      ASSERT_EQ(cursor->selected_id(), cursor->id_of("hand"));
    }
    b->request_state(s.state);
    b->states().process_requests();
    EXPECT_EQ(cursor->selected_id(), s.pointer);
  }
}

}  // namespace

namespace {

// The pointer follows the object under the mouse: each scene object names the pointer it wants.
TEST_F(ScriptApiGame, ThePointerFollowsTheObjectUnderTheMouse) {
  EnterCabin();
  tirel_cursor* cursor = game_cursor();
  ASSERT_NE(cursor, nullptr);
  const auto hover = [this](float x, float y) {
    mouse_state::instance().move(x, y);
    set_game_mouse_pos(x, y);
    set_game_frame_time(0.05f);
    mHandler.update();
    b->update();
  };
  const struct {
    const char* what;
    float x, y;
    int32_t pointer;
  } steps[] = {
      {"the crank on the table", 392, 498, 3},
      {"the door", 858, 420, 5},
      {"nothing under the mouse: the game's arrow", 1000, 400, 2},
      {"the crank again", 392, 498, 3},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    hover(s.x, s.y);
    EXPECT_EQ(cursor->selected_id(), s.pointer);
  }
  set_game_frame_time(0.0f);
}

}  // namespace

namespace {

// Managers attached to the board: driven in attach order with every update while a scene is
// current, every drawing of the on-screen displays and every scene entered; one that goes
// first leaves the list, and one that outlives the board is let go.
TEST_F(ScriptApiGame, AttachedManagersAreDrivenByTheBoard) {
  struct recording_manager : game_manager {
    recording_manager(std::vector<std::string>* log, const char* name) : log(log), name(name) {}
    void update() override { log->push_back(name + " update"); }
    void print() override { log->push_back(name + " print"); }
    void scene_changed(scene* s) override { log->push_back(name + " scene " + (s ? s->name().c_str() : "none")); }
    std::vector<std::string>* log;
    std::string name;
  };
  std::vector<std::string> log;
  auto first = std::make_unique<recording_manager>(&log, "first");
  recording_manager second(&log, "second");
  // After the game board's own managers.
  const size_t own = b->managers().size();
  first->attach(b.get());
  second.attach(b.get());
  ASSERT_EQ(b->managers().size(), own + 2);
  EXPECT_EQ(first->get_board(), b.get());
  b->update();
  EXPECT_TRUE(log.empty()) << "no scene yet: no update";
  EnterCabin();
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(log.begin(), log.begin() + 2),
            (std::vector<std::string>{"first scene airship1", "second scene airship1"}));
  log.clear();
  b->update();
  Begin(0xFF000000u);
  ASSERT_TRUE(r->Begin2d());
  b->draw_hud();
  r->End2d();
  r->EndDraw(1);
  EXPECT_EQ(log, (std::vector<std::string>{"first update", "second update", "first print", "second print"}));
  first.reset();
  EXPECT_EQ(b->managers().size(), own + 1);
  b.reset();
  EXPECT_EQ(second.get_board(), nullptr);
}

}  // namespace

namespace {

// A break object that asks for it: the game's break kinds answer so.
class music_pausing_object : public object {
 public:
  static object* create() { return new music_pausing_object(); }
  bool pauses_music() const override { return true; }
};

// The break state on the game's board: the board's in-break flag while it runs, and the music
// paused for a break object that asks for it (resumed after), untouched for any other.
TEST_F(ScriptApiGame, ABreakPausesTheMusicOnlyForAnObjectThatAsks) {
  auto music = std::make_unique<music_manager>();
  set_game_music(music.get());
  struct music_gone {
    std::unique_ptr<t5_board>& board;
    ~music_gone() {
      board.reset();
      set_game_music(nullptr);
    }
  } gone{b};
  EnterCabin();
  static const object_kind_entry kKinds[] = {{"pausing_story", &music_pausing_object::create}, {nullptr, nullptr}};
  b->factory().register_table(kKinds);
  ASSERT_TRUE(Lua("probe_level = { { kind = 'pausing_story', name = 'story' }, { kind = 'dummy', name = 'note' } }"
                  " song = { { load = 'sounds/music/cabin.ogg' } }"));
  std::unique_ptr<TLuaTable> level(mScript->GetGlobalTable("probe_level"));
  ASSERT_TRUE(level);
  scene* probe = b->create_scene("probe_scene");
  probe->create_objects(*level);
  probe->load_with_diff(*level, nullptr);
  b->go_to_scene("probe_scene", false);
  lua_getglobal(L(), "song");
  const int32_t id = music->load_program_conf(L(), -1);
  lua_pop(L(), 1);
  music->select_context(id);
  music->music_play(0, true);
  ASSERT_TRUE(b->music_playing());
  auto* brk = dynamic_cast<break_state*>(b->states().get_state(kStateBreak));
  ASSERT_NE(brk, nullptr);
  for (const auto& [name, pauses] : {std::pair{"note", false}, std::pair{"story", true}}) {
    SCOPED_TRACE(name);
    brk->set_object_name(name);
    b->request_state(kStateBreak);
    b->states().process_requests();
    ASSERT_EQ(b->states().root_id(), kStateBreak);
    EXPECT_TRUE(b->in_break());
    EXPECT_EQ(b->music_playing(), !pauses);
    b->request_state(kStateGame);
    b->states().process_requests();
    EXPECT_FALSE(b->in_break());
    EXPECT_TRUE(b->music_playing()) << "playing again after the break";
  }
}

}  // namespace
