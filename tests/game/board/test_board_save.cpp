// Saving and resuming a game through the board's six save modules on the real preferences
// database file ("user:prefsdb.dat" of a throw-away user folder) and the demo content, on the
// offscreen device: a game played to the deck is saved, a fresh board resumes it in the same
// scene with the same object states, level variables and items; and the cases around it (no
// saved game, damaged saved texts, a save cut short, a level table left behind on a group
// change, a save made during a scene change).

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <filesystem>
#include <cmath>
#include <functional>
#include <limits>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_flags.h"
#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/base/debuglog.h"
#include "core/file/fileindex.h"
#include "core/file/prefsdb.h"
#include "core/file/settings.h"
#include "core/script/script.h"
#include "objects/obj_door.h"
#include "objects/obj_get.h"
#include "objects/obj_item.h"
#include "objects/obj_story.h"
#include "objects/obj_switch.h"
#include "persist/profiles.h"
#include "support/renderer_fixture.h"
#include "support/temp_folder.h"

namespace {

using namespace QM50;
namespace fs = std::filesystem;

constexpr int kW = 1024;
constexpr int kH = 768;

class BoardSave : public rtest::DeviceTest {
 public:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenDevice("board-save-test", "board", kW, kH));
    ASSERT_FALSE(mFolder.path().empty());
    mRoot = mFolder.path();
    fs::create_directories(mRoot / "user");
    fs::create_directories(mRoot / "log");
    OpenLog((mRoot / "log").c_str());
    // The game's assets folder, mounted as the game mounts it; the user folder of the test.
    mCwd = fs::current_path();
    fs::current_path(KS_SOURCE_DIR);
    FileIndexClear();
    SetFileRoots(str((mRoot / "user").c_str()), str(), str());
    FileIndexBuild();
    get_path_helper() = path_helper();
    get_path_helper().init();
    get_path_helper().set_slot(get_path_helper().add_slot(), str("::") + KS_ASSETS_DIR + "/");
    // A scene of no group beside the game's: the lookout.
    fs::create_directories(mRoot / "extra" / "scenes" / "lookout");
    std::ofstream(mRoot / "extra" / "scenes" / "lookout" / "scene.lua") << "level = { { kind = 'dummy', name = 'spyglass' } }\n";
    get_path_helper().set_slot(get_path_helper().add_slot(), str("::") + (mRoot / "extra").c_str() + "/");
    TSettings::Set("encryptionkey", "Ym9hcmQtc2F2ZQ==");
    set_screen_size(kW, kH);
    OpenStore();
    mStore->database()->SetString("name", "Ann", 0, true);
    mStore->select_user(0);
  }
  void TearDown() override {
    b.reset();
    CloseStore();
    set_game_script(nullptr);
    mScript.reset();
    set_game_frame_time(0.0f);
    get_path_helper() = path_helper();
    FileIndexClear();
    SetFileRoots(str(), str(), str());
    TSettings::Set("encryptionkey", "");
    fs::current_path(mCwd);
    host::DXUTResetForTest();
    rtest::EndRenderer();
    OpenLog(nullptr);
  }

  void OpenStore() {
    mStore = std::make_unique<profiles>();
    mStore->init(true);
    set_game_profiles(mStore.get());
  }
  void CloseStore() {
    set_game_profiles(nullptr);
    mStore.reset();
  }
  // The program ends: the board goes with its script; the database is closed (committing
  // nothing, when abandoned) and opened again, as by the next run.
  void Restart(bool abandon) {
    b.reset();
    set_game_script(nullptr);
    mScript.reset();
    if (abandon) mStore->abandon();
    CloseStore();
    OpenStore();
  }

  // A fresh board of the game, started as the game window starts play (resume set).
  void StartGame(const char* scene = "airship1", const char* lua_before_board = nullptr) {
    mScript = std::make_unique<TScript>();
    set_game_script(mScript.get());
    ASSERT_TRUE(mScript->DoFile("settings.lua")) << "the inventory's settings";
    if (lua_before_board) mScript->DoLuaString(lua_before_board);
    b = std::make_unique<t5_board>();
    b->init("game", "lv");
    b->start_game(scene, false, true, false);
    for (int i = 0; i < 30 && (b->persistence_status() != pers_manager::kIdle || !b->get_current_scene() ||
                               b->states().root_id() != kStateGame);
         ++i)
      Frame();
  }
  void Frame() {
    set_game_frame_time(0.1f);
    b->update();
    b->draw_scene();
  }
  // Runs frames until the save job has ended.
  void Save(bool marker = true) {
    b->save_game(nullptr, marker);
    // Its commit runs on the database's worker: frames go on until it has ended.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (b->persistence().is_saving() && std::chrono::steady_clock::now() < give_up) {
      Frame();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_FALSE(b->persistence().is_saving());
  }
  void GoToDeck() {
    scene* cabin = b->find_scene("airship1");
    ASSERT_TRUE(cabin);
    auto* door = dynamic_cast<obj_door*>(cabin->find("door_deck"));
    ASSERT_TRUE(door);
    door->click(0, 0);
    for (int i = 0; i < 80 && !(b->states().root_id() == kStateGame && b->current_scene_name() == "airship2"); ++i)
      Frame();
    ASSERT_STREQ(b->current_scene_name().c_str(), "airship2");
  }
  // A scene change through the fade to a scene that is loaded by then.
  void ChangeTo(const char* name) {
    b->change_scene(name, false, false, false);
    for (int i = 0; i < 80 && !(b->states().root_id() == kStateGame && b->current_scene_name() == name); ++i) Frame();
    ASSERT_STREQ(b->current_scene_name().c_str(), name);
  }
  obj_get* CrankGet() {
    scene* cabin = b->find_scene("airship1");
    return cabin ? dynamic_cast<obj_get*>(cabin->find("crank_get")) : nullptr;
  }
  object* Deck(const char* name) {
    scene* deck = b->find_scene("airship2");
    return deck ? deck->find(name) : nullptr;
  }
  void Lua(const std::string& code) { mScript->DoLuaString(code.c_str()); }
  double LuaNumber(const std::string& expression) {
    Lua("h26s_probe = " + expression);
    return mScript->GetGlobalNumber("h26s_probe");
  }
  void PutEntry(const char* key, const std::string& text) {
    mStore->database()->SetBinary(key, reinterpret_cast<const uint8_t*>(text.data()), int(text.size()), -2, true);
  }
  std::string Entry(const char* key) {
    TPrefsDB* db = mStore->database();
    const int n = db->GetBinary(key, nullptr, 0, -2);
    if (n <= 0) return std::string();
    std::string bytes(size_t(n), '\0');
    db->GetBinary(key, reinterpret_cast<uint8_t*>(bytes.data()), n, -2);
    return bytes;
  }
  std::string Log() {
    std::ifstream in(mRoot / "log" / "logfile.txt");
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  bool Logged(const std::string& what) { return Log().find(what) != std::string::npos; }
  bool MarkerExists() { return fs::exists(mRoot / "user" / "we_are_saving"); }
  // The game's item definitions ("scenes/items/scene.lua") replaced by text, for the next start.
  // The game runs from a folder whose "assets" links to the game's, but for that one file.
  void OverlayItems(const std::string& text) {
    const fs::path assets = mRoot / "run" / "assets";
    fs::create_directories(assets / "scenes" / "items");
    for (const auto& e : fs::directory_iterator(KS_ASSETS_DIR))
      if (e.path().filename() != "scenes") fs::create_symlink(e.path(), assets / e.path().filename());
    for (const auto& e : fs::directory_iterator(fs::path(KS_ASSETS_DIR) / "scenes"))
      if (e.path().filename() != "items") fs::create_symlink(e.path(), assets / "scenes" / e.path().filename());
    std::ofstream(assets / "scenes" / "items" / "scene.lua") << text;
    fs::current_path(mRoot / "run");
    FileIndexClear();
    SetFileRoots(str((mRoot / "user").c_str()), str(), str());
    FileIndexBuild();
  }

  // Plays the first visit: the crank taken from the cabin's table, level variables set, the
  // deck reached, the deck's background given a text by script; then saved with the marker.
  void PlayToTheDeckAndSave() {
    StartGame();
    ASSERT_STREQ(b->current_scene_name().c_str(), "airship1");
    obj_get* get = CrankGet();
    ASSERT_TRUE(get);
    ASSERT_TRUE(get->is_active());
    get->click(0, 0);
    ASSERT_TRUE(get->is_already_get());
    Lua("lv_g.visits = 3; lv.cabin_seen = 1");
    GoToDeck();
    Lua("lv.deck_seen = 7");
    Deck("deck_background")->set_free_text("wet planks");
    // The steering wheel turned a quarter.
    auto* wheel = dynamic_cast<obj_switch*>(Deck("wheel"));
    ASSERT_TRUE(wheel);
    wheel->click(0, 0);
    for (int i = 0; i < 20 && wheel->is_rotating(); ++i) Frame();
    ASSERT_EQ(wheel->get_state(), 1);
    Save();
  }

  TempFolder mFolder{"ks_board_save_"};
  fs::path mRoot;
  fs::path mCwd;
  std::unique_ptr<TScript> mScript;
  std::unique_ptr<profiles> mStore;
  std::unique_ptr<t5_board> b;
};

TEST_F(BoardSave, AGameSavedOnTheDeckResumesOnAFreshBoardWithItsObjectStates) {
  PlayToTheDeckAndSave();
  EXPECT_EQ(mStore->get_user_int("game_pers_saved_game", 0), 1);
  EXPECT_FALSE(MarkerExists());
  EXPECT_NE(Entry("game_airship1").find("already_get = true"), std::string::npos) << Entry("game_airship1");
  EXPECT_NE(Entry("game_items").find("\"crank\""), std::string::npos) << Entry("game_items");
  Restart(false);

  StartGame();
  EXPECT_STREQ(b->current_scene_name().c_str(), "airship2") << "the saved scene is current";
  EXPECT_EQ(b->states().root_id(), kStateGame);
  EXPECT_EQ(b->scene_count(), 2u);
  obj_get* get = CrankGet();
  ASSERT_TRUE(get);
  EXPECT_TRUE(get->is_already_get()) << "the crank was taken";
  EXPECT_FALSE(get->is_active());
  obj_item* crank = b->items().find("crank");
  ASSERT_TRUE(crank);
  EXPECT_TRUE(crank->is_active()) << "the item is held";
  EXPECT_EQ(b->inventory().item_at(0), crank) << "in the first slot of the bar";
  EXPECT_EQ(b->inventory().count(), 1);
  auto* wheel = dynamic_cast<obj_switch*>(Deck("wheel"));
  ASSERT_TRUE(wheel);
  EXPECT_EQ(wheel->get_state(), 1) << "the wheel keeps its quarter turn";
  ASSERT_TRUE(Deck("deck_background"));
  EXPECT_STREQ(Deck("deck_background")->get_free_text().c_str(), "wet planks");
  EXPECT_EQ(LuaNumber("lv_g.visits"), 3);
  EXPECT_EQ(LuaNumber("lv.deck_seen"), 7) << "the deck's group table";
  // The cabin is of the same group: the same level table.
  b->go_to_scene("airship1", false);
  EXPECT_EQ(LuaNumber("lv.cabin_seen"), 1);
  EXPECT_EQ(LuaNumber("lv.deck_seen"), 7);
}

// The deck's rain loops while the deck is shown; a game resumed on the deck, whose scene is made
// current without its entry script, has it looping again (the next save finds it playing). A
// click block held at the save is held again.
TEST_F(BoardSave, TheLoopingRainAndTheClickBlockResumeWithTheDeck) {
  StartGame();
  GoToDeck();
  b->set_allow_click_counter(1);
  Save();
  EXPECT_NE(Entry("game_sounds").find("sounds/scenes/deck_rain.ogg"), std::string::npos) << Entry("game_sounds");
  Restart(false);
  StartGame();
  ASSERT_STREQ(b->current_scene_name().c_str(), "airship2");
  EXPECT_EQ(b->allow_click_counter(), 1);
  Save();
  EXPECT_NE(Entry("game_sounds").find("sounds/scenes/deck_rain.ogg"), std::string::npos) << "the rain plays again";
}

// A game saved while an item is dragged resumes in play, not in a drag of nothing.
TEST_F(BoardSave, ASaveDuringADragResumesInPlay) {
  StartGame();
  b->request_state(kStateDragging);
  b->states().process_requests();
  ASSERT_EQ(b->states().root_id(), kStateDragging);
  Save();
  EXPECT_NE(Entry("game_state").find("state = 1"), std::string::npos) << Entry("game_state");
  Restart(false);
  StartGame();
  EXPECT_EQ(b->states().root_id(), kStateGame);
}

TEST_F(BoardSave, SavedGameCases) {
  const struct {
    const char* what;
    // Damages the stored save (the store is open; the board is gone).
    std::function<void(BoardSave&)> damage;
    bool resumes;         // the game resumes on the deck
    const char* log;      // a line that says why
    bool aside = false;   // the saved game was not loaded whole: its entries are kept aside
    // The scene a resumed game is in: a rebuilt scene list resumes in the first scene saved.
    const char* scene = "airship2";
  } cases[] = {
      {"a whole save", [](BoardSave&) {}, true, ""},
      {"no saved game", [](BoardSave& t) { t.mStore->database()->SetInt("game_saved_data", 0, -2, true); }, false,
       ""},
      // Without a scene list that runs, the list is rebuilt from the saved scenes' rows.
      {"scene list missing", [](BoardSave& t) { t.PutEntry("game_spec", ""); }, true,
       "has no scene list; it is rebuilt from the saved scenes", false, "airship1"},
      {"scene list damaged", [](BoardSave& t) { t.PutEntry("game_spec", "game_spec = {scenes = {"); }, true,
       "it is rebuilt from the saved scenes", false, "airship1"},
      {"scene list compiled", [](BoardSave& t) { t.PutEntry("game_spec", std::string("\x1bLJ\x01\x02", 5)); }, true,
       "it is rebuilt from the saved scenes", false, "airship1"},
      {"scene name leaves the folder",
       [](BoardSave& t) {
         t.PutEntry("game_spec", "game_spec = {scenes = {'airship1', '../../user/x', 'airship2'}, current_scene = 'airship2'}");
       },
       true, "names \"../../user/x\", which is no scene name; the entry is dropped", true},
      {"a scene the content no longer has",
       [](BoardSave& t) {
         t.PutEntry("game_spec", "game_spec = {scenes = {'airship1', 'renamed', 'airship2'}, current_scene = 'airship2'}");
       },
       true, "names \"renamed\", a scene the content does not have; the entry is dropped", true},
      {"only scenes the content no longer has",
       [](BoardSave& t) { t.PutEntry("game_spec", "game_spec = {scenes = {'renamed'}, current_scene = 'renamed'}"); },
       true, "names no scene of the content; it is rebuilt from the saved scenes", false, "airship1"},
      {"scene difference damaged", [](BoardSave& t) { t.PutEntry("game_airship1", "diff = {{"); }, true,
       "saved text game_airship1 cannot run"},
      {"state damaged", [](BoardSave& t) { t.PutEntry("game_state", "game_state = 'x' .. nil"); }, true,
       "saved text game_state cannot run"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PlayToTheDeckAndSave();
    Restart(false);
    PutEntry("aside_game_airship1", "");
    c.damage(*this);
    mStore->save();
    const std::string damaged_spec = Entry("game_spec");
    Restart(false);
    StartGame();
    if (c.aside) {
      EXPECT_NE(Entry("aside_game_airship1").find("already_get = true"), std::string::npos) << "kept aside";
      EXPECT_EQ(Entry("aside_game_spec"), damaged_spec) << "the damaged list is kept as it was";
      EXPECT_TRUE(Logged("entries are kept aside as aside_game_")) << Log();
    } else {
      EXPECT_EQ(Entry("aside_game_airship1"), "");
    }
    if (!c.resumes) {
      EXPECT_STREQ(b->current_scene_name().c_str(), "airship1") << "a new game";
      ASSERT_TRUE(CrankGet());
      EXPECT_TRUE(CrankGet()->is_active()) << "the crank lies on the table";
      EXPECT_FALSE(b->items().find("crank")->is_active());
      EXPECT_EQ(LuaNumber("lv_g.visits or 0"), 0);
    } else {
      EXPECT_STREQ(b->current_scene_name().c_str(), c.scene);
      EXPECT_EQ(b->states().root_id(), kStateGame);
      EXPECT_EQ(LuaNumber("lv_g.visits"), 3);
      EXPECT_TRUE(b->items().find("crank")->is_active());
    }
    if (*c.log) {
      EXPECT_TRUE(Logged(c.log)) << Log();
    }
    // The next case starts without a saved game.
    Restart(false);
    mStore->database()->SetInt("game_saved_data", 0, -2, true);
    mStore->save();
    Restart(false);
  }
}

// A saved table text that runs but gives no table is replaced by an empty table, and the log
// says which.
TEST_F(BoardSave, ASavedLevelTableThatIsNoTableIsLogged) {
  PlayToTheDeckAndSave();
  Restart(false);
  PutEntry("game_lv", "lv_g = 5");
  mStore->save();
  Restart(false);
  StartGame();
  EXPECT_STREQ(b->current_scene_name().c_str(), "airship2");
  EXPECT_EQ(LuaNumber("type(lv_g) == 'table' and 1 or 0"), 1);
  EXPECT_TRUE(Logged("pers: saved text game_lv gives lv_g a number, not a table; an empty table is used")) << Log();
}

TEST_F(BoardSave, ASaveCutShortLeavesThePreviousSaveWholeAndTheMarkerSaysSo) {
  PlayToTheDeckAndSave();
  // A second save with other values is stopped half-way: the program is killed.
  Lua("lv_g.visits = 4; lv.deck_seen = 8");
  Deck("deck_background")->set_free_text("dry planks");
  b->save_game(nullptr, true);
  Frame();
  ASSERT_TRUE(b->persistence().is_saving()) << "the scene module saves one scene per update";
  EXPECT_TRUE(MarkerExists());
  // Something else of the game commits meanwhile (an option).
  mStore->set_user_int("sfxlevel", 400);
  mStore->save();
  Restart(true);

  StartGame();
  EXPECT_TRUE(b->persistence().last_save_cut_short());
  EXPECT_TRUE(Logged("The last save was cut short"));
  EXPECT_FALSE(MarkerExists());
  EXPECT_STREQ(b->current_scene_name().c_str(), "airship2");
  EXPECT_STREQ(Deck("deck_background")->get_free_text().c_str(), "wet planks") << "the first save, whole";
  EXPECT_EQ(LuaNumber("lv_g.visits"), 3);
  EXPECT_EQ(LuaNumber("lv.deck_seen"), 7);
  EXPECT_EQ(mStore->get_user_int("sfxlevel", 0), 400);
}

TEST_F(BoardSave, ALevelTableLeftOnAGroupChangeReachesStorageWithTheNextSave) {
  PlayToTheDeckAndSave();
  // Up to the lookout, a scene of no group: the airship group's table is kept, not stored.
  Lua("lv.deck_seen = 9");
  ChangeTo("lookout");
  EXPECT_EQ(LuaNumber("lv.deck_seen or 0"), 0) << "the lookout's own table";
  Lua("lv.lookout_seen = 1");
  b->go_to_scene("airship2", true);
  EXPECT_EQ(LuaNumber("lv.deck_seen"), 9) << "read back from the kept table";
  Restart(true);
  StartGame();
  EXPECT_EQ(LuaNumber("lv.deck_seen"), 7) << "the killed run's table never reached the saved game";
  ChangeTo("lookout");
  EXPECT_EQ(LuaNumber("lv.lookout_seen or 0"), 0);
  Lua("lv.lookout_seen = 2");
  b->go_to_scene("airship2", true);
  Save();
  Restart(false);
  StartGame();
  ASSERT_TRUE(b->find_scene("lookout")) << "saved with the loaded scenes";
  b->go_to_scene("lookout", true);
  EXPECT_EQ(LuaNumber("lv.lookout_seen"), 2) << "stored with the save";
}

TEST_F(BoardSave, ASaveDuringASceneChangeResumesTheChange) {
  StartGame();
  b->set_allow_click_counter(2);
  b->change_scene("airship2", false, false, false);
  Frame();
  ASSERT_EQ(b->states().root_id(), kStateEnd);
  Save();
  Restart(false);
  StartGame();
  EXPECT_EQ(b->allow_click_counter(), 0) << "the counter of a change is saved as 0";
  for (int i = 0; i < 80 && !(b->states().root_id() == kStateGame && b->current_scene_name() == "airship2"); ++i)
    Frame();
  EXPECT_STREQ(b->current_scene_name().c_str(), "airship2") << "the change runs to its end";
}

// A game saved while the captain's letter is open opens it again; a saved break whose object is
// gone (or says nothing) is not resumed, and the game plays on instead of waiting in the break;
// nor is one naming an object that takes no break (the cabin's door, whose click would leave
// the cabin): it is not clicked.
TEST_F(BoardSave, ASaveDuringAStoryResumesTheStoryAndABreakOfNoObjectPlaysOn) {
  const struct {
    const char* what;
    const char* saved_name;  // null: the letter's own
    bool resumed;
  } cases[] = {{"the letter", nullptr, true},
               {"an object that is gone", "lost_page", false},
               {"an object that takes no break", "door_deck", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    StartGame();
    scene* cabin = b->find_scene("airship1");
    ASSERT_TRUE(cabin);
    auto* letter = dynamic_cast<obj_story*>(cabin->find("captains_letter"));
    ASSERT_TRUE(letter);
    letter->click(0, 0);
    Frame();
    ASSERT_EQ(b->states().root_id(), kStateBreak);
    auto* brk = dynamic_cast<break_state*>(b->states().get_state(kStateBreak));
    ASSERT_TRUE(brk);
    if (c.saved_name) brk->set_object_name(c.saved_name);
    Save();
    Restart(false);
    StartGame();
    for (int i = 0; i < 10; ++i) Frame();
    cabin = b->find_scene("airship1");
    letter = cabin ? dynamic_cast<obj_story*>(cabin->find("captains_letter")) : nullptr;
    ASSERT_TRUE(letter);
    EXPECT_EQ(letter->is_running(), c.resumed);
    EXPECT_EQ(b->states().root_id(), c.resumed ? kStateBreak : kStateGame);
    EXPECT_EQ(b->break_manager().queued(), c.resumed ? 1u : 0u);
    EXPECT_FALSE(b->change_pending()) << "no object's own click ran";
    EXPECT_STREQ(b->current_scene_name().c_str(), "airship1");
    Restart(true);
  }
}

}  // namespace

namespace {

TEST_F(BoardSave, ScriptHooksOfTheSaveAndWhatIsLeftOfThemWithoutTheBoard) {
  StartGame();
  // An item the script does not want saved stays out of the next ordinary save only.
  Lua("dont_save_item('crank')");
  CrankGet()->click(0, 0);
  Save(false);
  EXPECT_EQ(Entry("game_items").find("\"crank\""), std::string::npos) << Entry("game_items");
  Save(false);
  EXPECT_NE(Entry("game_items").find("\"crank\""), std::string::npos) << Entry("game_items");
  // A watcher of the current scene runs once, when the scene is next saved.
  Lua("watched = 0; pers_set_scene_watcher{f = function() watched = watched + 1 end}");
  Save(false);
  Save(false);
  EXPECT_EQ(LuaNumber("watched"), 1);
  // Once the board is gone its functions do nothing.
  b.reset();
  Lua("dont_save_item('crank'); pers_set_scene_watcher{f = function() end}; gone = 1");
  EXPECT_EQ(LuaNumber("gone"), 1);
}

}  // namespace

namespace {

// The crank with a callback of every kind an item binds, and a rope it may be used with.
const char* const kItemsWithCallbacks = R"(
level = {
  {
    kind = "item", name = "crank", uses = 1, tooltip_str_id = "item_crank_tip",
    sprites = { { filename = "scenes/airship1/crank_item.png" } },
    used_by_objlst = "rope",
    on_init_fnc = function() crank_init = tostring(whereami()) .. "|ran" end,
    on_click_fnc = function() crank_clicks = (crank_clicks or 0) + 1 end,
    on_activate_fnc = function() end, on_deactivate_fnc = function() end,
    on_print_fnc = function() end, on_hover_fnc = function() end, on_hover_end_fnc = function() end,
    on_simple_drag_fnc = function() end,
    on_get_fnc = function() end, on_use_fnc = function() end, on_take_fnc = function() end,
    rejects = { { item_name = "*", on_reject_fnc = function() end } },
  },
  {
    kind = "item", name = "rope", uses = 1,
    sprites = { { filename = "scenes/airship1/crank_item.png" } },
  },
}
)";

// Resuming binds every saved item over its definition again: each callback it replaces is freed
// once, and the new ones run.
TEST_F(BoardSave, ResumedItemsBindTheirCallbacksAgain) {
  OverlayItems(kItemsWithCallbacks);
  PlayToTheDeckAndSave();
  Restart(false);
  StartGame();
  obj_item* crank = b->items().find("crank");
  ASSERT_TRUE(crank);
  EXPECT_EQ(b->inventory().item_at(0), crank);
  crank->click(0, 0);
  EXPECT_EQ(LuaNumber("crank_clicks or 0"), 1);
}

// The board's init in its order: the game's Lua functions exist when the items' on_init runs,
// the default sounds when the items and the inventory bar take theirs, and the registry when
// an item names the items it may be used with.
TEST_F(BoardSave, ItemsFindTheLuaFunctionsTheDefaultSoundsAndEachOtherAtInit) {
  OverlayItems(kItemsWithCallbacks);
  StartGame();
  mScript->DoLuaString("probe = tostring(crank_init)");
  EXPECT_STREQ(mScript->GetGlobalString("probe").c_str(), "|ran") << Log();
  obj_item* crank = b->items().find("crank");
  obj_item* rope = b->items().find("rope");
  ASSERT_TRUE(crank && rope);
  for (size_t n : {1u, 2u, 4u, 6u}) {
    ASSERT_TRUE(b->default_sound(n));
    EXPECT_GT(b->default_sound(n)->variant_count(), 0u) << "default sound " << n << " loaded";
  }
  EXPECT_EQ(crank->click_sound().get(), b->default_sound(1));
  EXPECT_EQ(crank->reject_sound().get(), b->default_sound(2));
  EXPECT_EQ(b->inventory().flights().getting_sound(), b->default_sound(6));
  // Item on item in a new game.
  EXPECT_TRUE(crank->use_item(rope, 0, 0));
  EXPECT_FALSE(rope->use_item(crank, 0, 0)) << "the rope names no item";
}

// Two items of one name: the second is refused by the registry and the board goes cleanly.
TEST_F(BoardSave, TheSecondItemOfANameLeavesWithTheBoard) {
  OverlayItems(R"(
level = {
  { kind = "item", name = "crank", uses = 1, sprites = { { filename = "scenes/airship1/crank_item.png" } } },
  { kind = "item", name = "crank", uses = 5, sprites = { { filename = "scenes/airship1/crank_item.png" } } },
}
)");
  StartGame();
  ASSERT_TRUE(b->items().find("crank"));
  EXPECT_EQ(b->registry()->find(nullptr, "crank"), b->items().find("crank"));
  b.reset();
}

// A resumed item whose sound property is saved under another name frees the sound it had; the
// sounds module, which listed that sound, no longer reaches it.
TEST_F(BoardSave, ASoundFreedByAResumedItemLeavesTheSoundsModule) {
  OverlayItems(R"(
level = {
  { kind = "item", name = "crank", uses = 1, click_sound = "sounds/general/def_use.ogg",
    sprites = { { filename = "scenes/airship1/crank_item.png" } } },
}
)");
  StartGame();
  CrankGet()->click(0, 0);
  Save();
  PutEntry("game_items", "items = {\n\t{\n\t\tname = \"crank\",\n\t\tclick_sound = \"sounds/general/def_click.ogg\",\n\t},\n}\n");
  Restart(false);
  StartGame();
  obj_item* crank = b->items().find("crank");
  ASSERT_TRUE(crank && crank->click_sound().get());
  EXPECT_STREQ(crank->click_sound().get()->get_name().c_str(), "sounds/general/def_click.ogg");
  b->sounds_module().stop_all();
  Save();
  EXPECT_NE(Entry("game_items").find("def_click"), std::string::npos) << Entry("game_items");
}

// A scene change that keeps the game in memory does not read the saved items again: an item
// used up since the save stays gone.
TEST_F(BoardSave, AnItemUsedUpSinceTheSaveStaysGoneAfterASceneChange) {
  StartGame();
  CrankGet()->click(0, 0);
  for (int i = 0; i < 40 && b->inventory().count() == 0; ++i) Frame();
  obj_item* crank = b->items().find("crank");
  ASSERT_TRUE(crank);
  ASSERT_EQ(b->inventory().count(), 1);
  Save();
  crank->make_use();
  ASSERT_EQ(b->inventory().count(), 0);
  ChangeTo("lookout");
  EXPECT_EQ(b->inventory().count(), 0);
  EXPECT_EQ(b->inventory().item_at(0), nullptr);
}

// Clicks allowed by a script while the fade of a scene change runs (an on_exit calling
// allow_click(true)) leave the next scene clickable: the counter never goes below 0.
TEST_F(BoardSave, AllowingClicksDuringASceneChangeLeavesTheNextSceneClickable) {
  StartGame();
  b->change_scene("airship2", false, false, false);
  for (int i = 0; i < 10 && b->states().root_id() != kStateEnd; ++i) Frame();
  ASSERT_EQ(b->states().root_id(), kStateEnd);
  Lua("allow_click(true)");
  EXPECT_EQ(b->allow_click_counter(), 0);
  for (int i = 0; i < 80 && !(b->states().root_id() == kStateGame && b->current_scene_name() == "airship2"); ++i)
    Frame();
  ASSERT_STREQ(b->current_scene_name().c_str(), "airship2");
  for (int i = 0; i < 3; ++i) Frame();
  ASSERT_EQ(b->states().root_id(), kStateGame);
  EXPECT_EQ(b->allow_click_counter(), 0);
}

}  // namespace

namespace {

// A position that is no finite number is saved as 0 (with a log line): the scene's saved part
// still loads, and the crank taken from the table stays taken.
TEST_F(BoardSave, AFloatThatIsNoFiniteNumberIsSavedAsZero) {
  StartGame();
  CrankGet()->click(0, 0);
  object* door = b->find_scene("airship1")->find("door_deck");
  ASSERT_TRUE(door);
  door->set_pos(std::numeric_limits<float>::infinity(), std::nanf(""));
  Save();
  const std::string saved = Entry("game_airship1");
  EXPECT_EQ(saved.find("inf"), std::string::npos) << saved;
  EXPECT_EQ(saved.find("nan"), std::string::npos) << saved;
  EXPECT_TRUE(Logged("cannot be saved; 0 is written")) << Log();
  Restart(false);
  StartGame();
  ASSERT_TRUE(CrankGet());
  EXPECT_TRUE(CrankGet()->is_already_get()) << "the cabin's saved part loaded";
}

}  // namespace

namespace {

// In developer mode the saved tables get plain copies beside them only when the game script
// sets persistence_files to 1.
TEST_F(BoardSave, DeveloperModePlainCopiesOnlyWhenTheScriptAsksForThem) {
  const auto plain_copies = [this] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(mRoot / "user"))
      n += e.path().filename().string().find("_plain.lua") != std::string::npos ? 1 : 0;
    return n;
  };
  set_cheat_mode(true);
  for (const char* setting : {"persistence_files = 0", "persistence_files = 1"}) {
    SCOPED_TRACE(setting);
    for (const auto& e : fs::directory_iterator(mRoot / "user"))
      if (e.path().filename().string().find("_plain.lua") != std::string::npos) fs::remove(e.path());
    StartGame("airship1", setting);
    Save();
    EXPECT_EQ(plain_copies() > 0, std::string(setting) == "persistence_files = 1");
    Restart(false);
  }
  set_cheat_mode(false);
}

}  // namespace
