// The game's board over the demo content on the offscreen device at 1024 x 768: a new game
// loads the start scene airship1 from its scene file through a load job (one scene per update),
// enters it and draws it (board-airship1.png); a click on the deck door runs the scene change
// through the end and start states behind the fade darkener and the deck, airship2, is loaded
// and drawn (board-airship2.png). Scene and object names resolve through the board's registry.
// Groups that would list each other in a circle leave the closing member out. With metrics on,
// the play-time timers run from the board's start and the scene's entry; a pause holds them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/gamestate.h"
#include "core/app/gamestatehandler.h"
#include "core/file/fileindex.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"
#include "objects/obj_door.h"
#include "objects/obj_group.h"
#include "objects/object.h"
#include "persist/metrics.h"
#include "persist/pers_io.h"
#include "puzzles/puzzle_kinds.h"
#include "support/board_device_fixture.h"
#include "support/memory_pers_io.h"
#include "support/script_util.h"

namespace {

using namespace QM50;

using board_test::kH;
using board_test::kW;

// Saved tables kept in memory: the board's saves need no profile store here.
int red(uint32_t c) { return int((c >> 16) & 0xFF); }
int blue(uint32_t c) { return int(c & 0xFF); }

class BoardTest : public board_test::BoardDeviceTest {
 protected:
  void SetUp() override {
    // The data files run from the game's assets folder, mounted as the game mounts it.
    ASSERT_NO_FATAL_FAILURE(OpenBoardFolders("board-test", "board"));
    b = std::make_unique<t5_board>();
  }

  // One frame of the board alone (no mouse, no HUD): its update, then its scene drawn and read back.
  std::vector<uint32_t> frame(const char* png = nullptr) {
    set_game_frame_time(0.1f);
    b->update();
    Begin(0xFF000000u);
    EXPECT_TRUE(r->Begin2d());
    b->draw_scene();
    r->End2d();
    r->EndDraw(1);
    return ReadOpaque(kW, kH, png);
  }
  static uint32_t at(const std::vector<uint32_t>& px, int x, int y) { return px[size_t(y) * kW + size_t(x)]; }
  int state() { return b->states().root_id(); }

};

TEST_F(BoardTest, NewGameEntersTheCabinAndTheDoorLeadsToTheDeck) {
  ASSERT_TRUE(script.DoFile("scenes/items/scene.lua")) << "the assets are mounted";
  b->set_pers_io(new memory_pers_io);
  // The cabin holds collectables and a note: the puzzle kinds, as the game window gives them.
  b->set_puzzle_kinds(puzzle_kinds());
  b->init("game", "lv");
  b->states().process_requests();
  EXPECT_EQ(state(), kStateMenu);
  // The items (the crank among them) are made once at init, one for each entry of the items' scene.
  script.DoLuaString("item_count = #level");
  ASSERT_EQ(b->items().items().size(), size_t(script.GetGlobalNumber("item_count")));
  ASSERT_GE(b->items().items().size(), 1u);

  ASSERT_TRUE(b->start_game("airship1", true, true, false));
  // The load job runs over updates; nothing is drawn of a scene meanwhile.
  int frames = 0;
  for (; frames < 20 && !b->get_current_scene(); ++frames) frame();
  ASSERT_NE(b->get_current_scene(), nullptr);
  EXPECT_STREQ(b->current_scene_name().c_str(), "airship1");
  scene* cabin = b->find_scene("airship1");
  ASSERT_EQ(cabin, b->get_current_scene());
  // The background, the wall chart, the portholes' rain (two), the lantern and its glow, the crank,
  // the door, the captain's letter, the name plate, the lantern's power and jewel piece, and the
  // captain's note.
  ASSERT_EQ(cabin->objects().size(), 13u);
  EXPECT_EQ(b->registry()->find(cabin, "door_deck"), cabin->objects()[7]);
  frame();
  EXPECT_EQ(state(), kStateGame);

  const std::vector<uint32_t> px = frame("board-airship1.png");
  // The door's little window: storm blue inside a brass ring.
  EXPECT_GT(blue(at(px, 858, 356)), red(at(px, 858, 356)) + 20) << std::hex << at(px, 858, 356);

  // The door asks for the deck: end (the fade darkens), start (the deck loads), game.
  auto* door = dynamic_cast<obj_door*>(b->registry()->find(cabin, "door_deck"));
  ASSERT_TRUE(door);
  door->click(0, 0);
  EXPECT_TRUE(b->change_pending());
  std::vector<int> seen;
  // The cabin's brightness at the centre, and the darkest the change made it.
  const auto bright = [](uint32_t c) { return red(c) + int((c >> 8) & 0xFF) + blue(c); };
  const int lit = bright(at(px, 858, 356));
  int darkest = lit;
  std::vector<uint32_t> darkest_frame;
  for (frames = 0; frames < 60 && !(state() == kStateGame && b->current_scene_name() == "airship2"); ++frames) {
    const std::vector<uint32_t> f = frame();
    if (seen.empty() || seen.back() != state()) seen.push_back(state());
    // While the cabin is still drawn under it.
    if (state() == kStateEnd && bright(at(f, 858, 356)) < darkest) {
      darkest = bright(at(f, 858, 356));
      darkest_frame = f;
    }
  }
  EXPECT_EQ(seen, (std::vector<int>{kStateEnd, kStateStart, kStateGame}));
  EXPECT_LT(darkest, lit);
  ASSERT_FALSE(darkest_frame.empty());
  // At its darkest the fade covers the cabin in its one night colour: door, lantern and table alike.
  EXPECT_EQ(at(darkest_frame, 858, 356), at(darkest_frame, 100, 100));
  EXPECT_EQ(at(darkest_frame, 858, 356), at(darkest_frame, 300, 60));
  EXPECT_EQ(at(darkest_frame, 858, 356), at(darkest_frame, 1000, 740));
  {
    EXPECT_TRUE(SavePng(std::string(KS_TEST_BINARY_DIR) + "/board-fade.png", darkest_frame, kW, kH));
  }
  ASSERT_STREQ(b->current_scene_name().c_str(), "airship2");
  EXPECT_FALSE(b->change_pending());
  // The cabin stays loaded: the door does not unload it.
  EXPECT_EQ(b->scene_count(), 2u);
  EXPECT_EQ(b->allow_click_counter(), 0);
  for (int i = 0; i < 8; ++i) frame();
  const std::vector<uint32_t> deck = frame("board-airship2.png");
  // The deck's planks: warm wood at the bottom of the picture.
  EXPECT_GT(red(at(deck, 512, 700)), blue(at(deck, 512, 700)) + 20) << std::hex << at(deck, 512, 700);
}

// A scene script that moves to a name with no scene (mistyped, or its scene file failed): after
// the fade the player is still in the cabin, drawn and clickable, and the door still works.
TEST_F(BoardTest, AChangeToASceneThatIsNotThereLeavesThePlayerWhereTheyWere) {
  ASSERT_TRUE(script.DoFile("scenes/items/scene.lua")) << "the assets are mounted";
  b->set_entity_handler(&handler);
  b->set_pers_io(new memory_pers_io);
  b->init("game", "lv");
  ASSERT_TRUE(b->start_game("airship1", true, true, false));
  for (int frames = 0; frames < 20 && !b->get_current_scene(); ++frames) frame();
  frame();
  scene* cabin = b->find_scene("airship1");
  ASSERT_NE(cabin, nullptr);
  ASSERT_EQ(state(), kStateGame);

  b->request_scene_change("airship9", false, false, false);
  std::vector<int> seen;
  for (int frames = 0; frames < 60 && (seen.empty() || state() != kStateGame); ++frames) {
    frame();
    if (seen.empty() || seen.back() != state()) seen.push_back(state());
  }
  EXPECT_EQ(seen, (std::vector<int>{kStateEnd, kStateStart, kStateGame}));
  EXPECT_EQ(b->get_current_scene(), cabin);
  EXPECT_STREQ(b->current_scene_name().c_str(), "airship1");
  EXPECT_FALSE(b->change_pending());
  EXPECT_FALSE(handler.is_disabled()) << "the change switched the mouse off; it is on again";
  EXPECT_EQ(b->allow_click_counter(), 0);
  for (int i = 0; i < 8; ++i) frame();
  const std::vector<uint32_t> px = frame();
  EXPECT_GT(blue(at(px, 858, 356)), red(at(px, 858, 356)) + 20) << "the cabin is drawn: " << std::hex << at(px, 858, 356);

  // The door still leads to the deck.
  auto* door = dynamic_cast<obj_door*>(b->registry()->find(cabin, "door_deck"));
  ASSERT_TRUE(door);
  door->click(0, 0);
  for (int frames = 0; frames < 60 && !(state() == kStateGame && b->current_scene_name() == "airship2"); ++frames) frame();
  EXPECT_STREQ(b->current_scene_name().c_str(), "airship2");
  // The handler is the test's: the board goes first.
  b.reset();
}

// With the scene's debug outlines on, each object's sprite box is drawn over the scene in the
// colour of the sprite on show, never in the highlight colour.
TEST_F(BoardTest, DebugOutlinesBoxTheObjectsInTheirPlainColour) {
  ASSERT_TRUE(script.DoFile("scenes/items/scene.lua")) << "the assets are mounted";
  b->set_pers_io(new memory_pers_io);
  b->init("game", "lv");
  ASSERT_TRUE(b->start_game("airship1", true, true, false));
  for (int frames = 0; frames < 20 && !b->get_current_scene(); ++frames) frame();
  frame();
  scene* cabin = b->find_scene("airship1");
  ASSERT_NE(cabin, nullptr);
  object* crank = b->registry()->find(cabin, "crank_get");
  ASSERT_NE(crank, nullptr);
  float x = 0.0f, y = 0.0f;
  int32_t w = 0, h = 0;
  crank->get_pos(&x, &y);
  crank->get_size(&w, &h);
  ASSERT_GT(w, 8);
  ASSERT_GT(h, 8);
  // Pixels of one colour along the box's top edge (a row either side for rounding).
  const auto along_top = [&](const std::vector<uint32_t>& px, int r, int g, int bl) {
    int n = 0;
    for (int i = int(x) - w / 2 + 2; i < int(x) + w / 2 - 2; ++i)
      for (int j = int(y) - h / 2 - 1; j <= int(y) - h / 2 + 1; ++j) {
        const uint32_t c = at(px, i, j);
        if (std::abs(red(c) - r) < 8 && std::abs(int((c >> 8) & 0xFF) - g) < 8 && std::abs(blue(c) - bl) < 8) {
          ++n;
          break;
        }
      }
    return n;
  };
  const std::vector<uint32_t> plain = frame();
  cabin->set_debug_outlines(true);
  const std::vector<uint32_t> boxed = frame("board-outlines.png");
  const int orange = along_top(boxed, 255, 128, 0), grey = along_top(boxed, 102, 102, 102);
  EXPECT_GT(orange + grey, w / 2) << "the box's top edge is drawn";
  EXPECT_EQ(along_top(boxed, 255, 255, 0), along_top(plain, 255, 255, 0)) << "no highlight colour";
  EXPECT_LT(along_top(plain, 255, 128, 0) + along_top(plain, 102, 102, 102), w / 4) << "no box without outlines";
}

// Groups that list each other (a scene of its own beside the demo's, drawn with the deck's
// rigging): the group that would close the circle leaves that member out with a log line naming
// the scene and both groups, and the scene draws instead of recursing without end.
TEST_F(BoardTest, AGroupThatWouldCloseACircleOfGroupsLeavesThatMemberOut) {
  script_test::TScratch scratch;
  scratch.Write("scenes/rigged/scene.lua", R"(
    level = {
      { kind = "sprite", name = "rope", active = false,
        sprites = { { filename = "scenes/airship2/rigging_fore.png", x_rational = 300, y_rational = 300 } } },
      { kind = "group", name = "pair_a", active = true, subobjects_objlst = "pair_b rope" },
      { kind = "group", name = "pair_b", active = true, subobjects_objlst = "pair_a" },
      { kind = "group", name = "ring_1", active = true, subobjects_objlst = "ring_2" },
      { kind = "group", name = "ring_2", active = true, subobjects_objlst = "ring_3" },
      { kind = "group", name = "ring_3", active = true, subobjects_objlst = "ring_1 rope" },
    })");
  get_path_helper().set_slot(get_path_helper().add_slot(), QM50::str(scratch.Name("").c_str()));
  ASSERT_TRUE(script.DoFile("scenes/items/scene.lua")) << "the assets are mounted";
  b->set_pers_io(new memory_pers_io);
  b->init("game", "lv");
  ASSERT_TRUE(b->start_game("rigged", true, true, false));
  for (int frames = 0; frames < 20 && !b->get_current_scene(); ++frames) frame();
  scene* rigged = b->find_scene("rigged");
  ASSERT_NE(rigged, nullptr);
  frame("board-group-circle.png");
  const auto members = [&](const char* name) {
    auto* g = dynamic_cast<obj_group*>(b->registry()->find(rigged, name));
    return g ? int(g->member_count()) : -1;
  };
  EXPECT_EQ(members("pair_a"), 2);
  EXPECT_EQ(members("pair_b"), 0) << "pair_a holds pair_b already";
  EXPECT_EQ(members("ring_1"), 1);
  EXPECT_EQ(members("ring_2"), 1);
  EXPECT_EQ(members("ring_3"), 1) << "only the rope: ring_1 holds ring_3 through ring_2";
  EXPECT_EQ(scratch.CountLines("scene rigged: group pair_b lists group pair_a, which holds it already"), 1)
      << scratch.Log();
  EXPECT_EQ(scratch.CountLines("scene rigged: group ring_3 lists group ring_1, which holds it already"), 1);
}

// The play-time timers on the game-state bus, as the metrics recorder reads them ("0" stops,
// "restart" starts at zero, anything else starts or resumes), kept per timer.
class timer_watch : public QM50::TGameStateHandler {
 public:
  struct timer {
    bool running = false;
    int restarts = 0;
  };
  bool OnSetState(const char* key, const char* value) override {
    const std::string k = key, v = value;
    if (k != "ScenePlayTime" && k != "SessionPlayTime") return false;
    timer& t = mTimers[k];
    t.running = v != "0";
    if (v.rfind("restart", 0) == 0) ++t.restarts;
    return false;
  }
  std::map<std::string, timer> mTimers;
};

bool bus_platform_up() { return true; }

// A metrics session on a bus that is up, with a handler watching it, for one test: the session
// and the bus end with it.
struct metrics_bus {
  explicit metrics_bus(QM50::TGameStateHandler* watch) {
    QM50::TGameState::SetPlatformQuery(&bus_platform_up);
    QM50::TGameState::AddHandler(watch);
    metrics_session_start("test");
  }
  ~metrics_bus() {
    metrics_session_end();
    QM50::TGameState::DestroyInstance();
    QM50::TGameState::SetPlatformQuery(nullptr);
  }
  metrics_bus(const metrics_bus&) = delete;
  metrics_bus& operator=(const metrics_bus&) = delete;
};

// With metrics on, the session's play time runs from the board's start and the scene's from the
// scene's entry, with no pause needed to start them; a pause holds both and its end resumes
// them where they were; a move to another scene starts the scene's anew and running.
TEST_F(BoardTest, WithMetricsThePlayTimersRunFromTheLoadAndAPauseHoldsThem) {
  auto* watch = new timer_watch;
  const metrics_bus bus(watch);
  auto& scene_time = watch->mTimers["ScenePlayTime"];
  auto& session_time = watch->mTimers["SessionPlayTime"];

  ASSERT_TRUE(script.DoFile("scenes/items/scene.lua")) << "the assets are mounted";
  b->set_pers_io(new memory_pers_io);
  b->set_metrics(true);
  b->init("game", "lv");
  EXPECT_TRUE(session_time.running) << "the session's play time runs from the board's start";
  ASSERT_TRUE(b->start_game("airship1", true, true, false));
  for (int frames = 0; frames < 20 && !b->get_current_scene(); ++frames) frame();
  frame();
  ASSERT_EQ(state(), kStateGame);
  EXPECT_TRUE(scene_time.running) << "the cabin's play time runs from its load";
  EXPECT_TRUE(session_time.running);
  const int restarts = scene_time.restarts;

  b->pause(true);
  EXPECT_FALSE(scene_time.running);
  EXPECT_FALSE(session_time.running);
  b->resume();
  EXPECT_TRUE(scene_time.running);
  EXPECT_TRUE(session_time.running);
  EXPECT_EQ(scene_time.restarts, restarts) << "the pause held the cabin's time; it did not start it again";

  // The door to the deck: the deck's time starts at zero and runs.
  auto* door = dynamic_cast<obj_door*>(b->registry()->find(b->find_scene("airship1"), "door_deck"));
  ASSERT_TRUE(door);
  door->click(0, 0);
  for (int frames = 0; frames < 60 && !(state() == kStateGame && b->current_scene_name() == "airship2"); ++frames)
    frame();
  ASSERT_STREQ(b->current_scene_name().c_str(), "airship2");
  EXPECT_EQ(scene_time.restarts, restarts + 1) << "the deck's time starts at zero";
  EXPECT_TRUE(scene_time.running) << "the deck's play time runs from its entry";
  EXPECT_TRUE(session_time.running);

  // Paused on the way to another scene: the entry leaves both held for the pause's end.
  b->pause(true);
  b->request_scene_change("airship1", false, false, false);
  for (int frames = 0; frames < 60 && b->current_scene_name() != "airship1"; ++frames) frame();
  ASSERT_STREQ(b->current_scene_name().c_str(), "airship1");
  EXPECT_FALSE(scene_time.running) << "entered while paused";
  EXPECT_FALSE(session_time.running);
  b->resume();
  EXPECT_TRUE(scene_time.running);
  EXPECT_TRUE(session_time.running);

  b.reset();
  EXPECT_FALSE(session_time.running) << "no play once the board has gone";
  EXPECT_FALSE(scene_time.running);
}

// The pieces a scene-change record counts: what "SceneTirelPiecesAvailable" holds when the
// record begins.
class pieces_watch : public QM50::TGameStateHandler {
 public:
  bool OnSetState(const char* key, const char* value) override {
    const std::string k = key;
    if (k == "SceneTirelPiecesAvailable") mPieces = value;
    if (k == "begin-status" && std::string(value) == "SceneChange") recorded.push_back(mPieces);
    return false;
  }
  std::vector<std::string> recorded;

 private:
  std::string mPieces;
};

// A scene change records the collectable pieces out in the scene it enters: its active mana
// objects only.
TEST_F(BoardTest, ASceneChangeRecordsTheActivePiecesOfTheSceneEntered) {
  auto* watch = new pieces_watch;
  const metrics_bus bus(watch);
  ASSERT_TRUE(script.DoFile("scenes/items/scene.lua")) << "the assets are mounted";
  b->set_pers_io(new memory_pers_io);
  b->set_metrics(true);
  b->set_puzzle_kinds(puzzle_kinds());
  b->init("game", "lv");
  ASSERT_TRUE(b->start_game("airship1", true, true, false));
  const auto go_to = [&](const char* name) {
    b->request_scene_change(name, false, false, false);
    for (int frames = 0; frames < 60 && !(state() == kStateGame && b->current_scene_name() == name); ++frames) frame();
    ASSERT_STREQ(b->current_scene_name().c_str(), name);
  };
  for (int frames = 0; frames < 20 && !b->get_current_scene(); ++frames) frame();
  scene* cabin = b->find_scene("airship1");
  ASSERT_TRUE(cabin);
  object* jewel = cabin->find("lantern_jewel");
  ASSERT_TRUE(jewel);
  ASSERT_FALSE(jewel->is_active()) << "the cabin's jewel is not out at first";
  go_to("airship2");
  go_to("airship1");
  go_to("airship2");
  jewel->set_active(true);
  go_to("airship1");
  EXPECT_EQ(watch->recorded, (std::vector<std::string>{"0", "0", "0", "1"}));
}

}  // namespace
