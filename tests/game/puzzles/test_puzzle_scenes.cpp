// The demo's puzzle places on the real game board over the game's content, on the offscreen
// device: the travel chart (its four tiles, the diary's two places, a click on a pin flying the
// airship there with clicks blocked, the arrival two seconds after landing changing the scene
// and storing the current area), the torn chart in the shop (pieces dragged into the frame by
// press, moves and release until the script calls it whole) and the square's rack of stacked
// crates (the small crate taken by a click and put back by a use); the station's train sent off
// by its bell into a dead end and, the levers set, out onto the pier; the chest's coded lock
// opened by its word; the Kite found through the telescope and its jewel piece, the square's
// power and jewel piece flying to the stats panel; the storm's lightning striking the
// lighthouse. A track function kept past its station, and one Lua function of each kind bound
// to what the board owns, do nothing once their owner has gone. Frames are saved to look at.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "base/game_text.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "board/tooltip_manager.h"
#include "core/app/gamestate.h"
#include "core/file/stringtable.h"
#include "core/script/script.h"
#include "core/sound/soundmanager.h"
#include "entities/mouse_state.h"
#include "host/dsound/mixer.h"
#include "messages/message_manager.h"
#include "messages/msg_sets.h"
#include "objects/obj_grid.h"
#include "objects/obj_item.h"
#include "persist/diary_progress.h"
#include "properties/datatype.h"
#include "puzzles/obj_coded.h"
#include "puzzles/obj_jigsaw.h"
#include "puzzles/obj_lightning.h"
#include "puzzles/obj_mana.h"
#include "puzzles/obj_note.h"
#include "puzzles/obj_map.h"
#include "puzzles/obj_power.h"
#include "puzzles/obj_tele.h"
#include "base/game_sound.h"
#include "puzzles/obj_track.h"
#include "stats/stat_tirel5.h"
#include "puzzles/puzzle_kinds.h"
#include "support/board_device_fixture.h"
#include "support/game_content_board.h"
#include "support/memory_pers_io.h"
#include "support/msg_fixture.h"
#include "support/script_util.h"
#include "support/temp_folder.h"

namespace {

class PuzzleScenes : public board_test::GameContentBoardTest {
 protected:
  // The game's content; files in first (when given) take the place of the game's own.
  void start(const char* scene_name, const std::string& first = std::string()) {
    if (first.empty())
      ASSERT_NO_FATAL_FAILURE(OpenGameContent("puzzle-scenes-test", "puzzle-scenes"));
    else
      ASSERT_NO_FATAL_FAILURE(OpenGameContent("puzzle-scenes-test", "puzzle-scenes", {first}));
    StartMessages();
    ASSERT_NO_FATAL_FAILURE(PlayScene(scene_name));
    frame();
  }
  object* find(const char* name) { return b->registry()->find(b->get_current_scene(), name); }
  // A folder for start holding the scene mChangedName: the game's scene of that name with one
  // text replaced (its files are named in full, so the copy finds them).
  void changed_scene(const char* scene_name, const std::string& from, const std::string& to) {
    namespace fs = std::filesystem;
    mChangedFolder = std::make_unique<TempFolder>(std::string("puzzle_scenes_") + scene_name + "_");
    ASSERT_FALSE(mChangedFolder->path().empty());
    mChanged = mChangedFolder->path();
    mChangedName = std::string(scene_name) + "_changed";
    fs::create_directories(mChanged / "scenes" / mChangedName);
    std::ifstream in(fs::path(KS_ASSETS_DIR) / "scenes" / scene_name / "scene.lua");
    std::stringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    const size_t at = text.find(from);
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at, from.size(), to);
    std::ofstream(mChanged / "scenes" / mChangedName / "scene.lua") << text;
  }
  void click(float x, float y) {
    move(x, y);
    frame();
    mouse_state::instance().press(0, x, y);
    frame();
    mouse_state::instance().release(0);
    frame();
  }
  // Press at (x0, y0), eight moves to (x1, y1), release there: a frame each.
  void drag(float x0, float y0, float x1, float y1) {
    move(x0, y0);
    for (int i = 0; i < 3; ++i) frame();
    mouse_state::instance().press(0, x0, y0);
    frame();
    for (int i = 1; i <= 8; ++i) {
      move(x0 + (x1 - x0) * float(i) / 8.0f, y0 + (y1 - y0) * float(i) / 8.0f);
      frame();
    }
    mouse_state::instance().release(0);
    for (int i = 0; i < 4; ++i) frame();
  }

  void TearDown() override {
    board_test::GameContentBoardTest::TearDown();
    mChangedFolder.reset();
  }

  std::unique_ptr<TempFolder> mChangedFolder;
  std::filesystem::path mChanged;
  std::string mChangedName;
};

TEST_F(PuzzleScenes, TheTravelChartFliesToAPlaceAndChangesTheScene) {
  ASSERT_NO_FATAL_FAILURE(start("village_map"));
  auto* map = dynamic_cast<obj_map*>(find("chart"));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->view().tiles().size(), 4u);
  EXPECT_FLOAT_EQ(map->view().get_zoom(), 1.0f) << "a new map shows the whole chart";
  ASSERT_EQ(map->areas().size(), 2u);
  for (const auto& a : map->areas()) {
    EXPECT_GE(diary.area_index(a->name), 0) << a->name.c_str() << " is an area of the diary";
    EXPECT_EQ(a->enabled, 1);
  }
  EXPECT_STREQ(diary.current_area().c_str(), "village") << "the chart's own current place";
  frame("puzzle-map-idle.png");
  {
    // The pop-up lies clear of the chart and of its frame round it (18 pixels of wood and brass).
    float cx = 0, cy = 0;
    int32_t cw = 0, ch = 0, pw = 0, ph = 0;
    map->get_pos(&cx, &cy);
    map->get_size(&cw, &ch);
    map->popup().get_size(&pw, &ph);
    ASSERT_GT(cw, 0);
    ASSERT_GT(pw, 0);
    const bool apart = obj_map::kPopupX + float(pw) / 2.0f < cx - float(cw) / 2.0f - 18.0f ||
                       obj_map::kPopupX - float(pw) / 2.0f > cx + float(cw) / 2.0f + 18.0f ||
                       obj_map::kPopupY + float(ph) / 2.0f < cy - float(ch) / 2.0f - 18.0f ||
                       obj_map::kPopupY - float(ph) / 2.0f > cy + float(ch) / 2.0f + 18.0f;
    EXPECT_TRUE(apart) << "chart " << cw << "x" << ch << " at " << cx << "," << cy << ", pop-up " << pw << "x" << ph;
  }

  // The pin of the mooring, where the chart shows it now.
  object* pin = find("pin_airship");
  ASSERT_NE(pin, nullptr);
  float px = 0, py = 0;
  pin->get_pos(&px, &py);
  click(px, py);
  EXPECT_TRUE(map->trip_running());
  EXPECT_GT(b->allow_click_counter(), 0) << "a trip blocks clicks";
  for (int i = 0; i < 30; ++i) frame();
  frame("puzzle-map-trip.png");
  // The path takes 4 s and the arrival 2 s more, at 0.05 s a frame.
  int frames = 0;
  while ((map->trip_running() || map->arrival_pending()) && frames < 400) {
    frame();
    ++frames;
  }
  EXPECT_FALSE(map->arrival_pending());
  EXPECT_FALSE(map->blocks_clicks());
  EXPECT_EQ(b->allow_click_counter(), 1) << "the trip's block is given back; the scene change holds its own";
  EXPECT_STREQ(diary.current_area().c_str(), "airship");
  EXPECT_TRUE(b->change_pending());
  EXPECT_STREQ(b->pending_scene().c_str(), "airship2");
}

// The village's chart asking for 5000 rows of tiles: a tile's name holds two digits of row and
// column, so a map of more than 100 is damaged: it is logged and has no tiles, instead of
// making thousands of textures (or ending the game on the first tile that is not there).
TEST_F(PuzzleScenes, AChartOfTooManyRowsIsRefusedWithALogLine) {
  ASSERT_NO_FATAL_FAILURE(changed_scene("village_map", "rows = 2,", "rows = 5000,"));
  script_test::TScratch scratch;
  ASSERT_NO_FATAL_FAILURE(start(mChangedName.c_str(), mChanged.string()));
  auto* map = dynamic_cast<obj_map*>(find("chart"));
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->view().tiles().size(), 0u);
  EXPECT_EQ(scratch.CountLines("obj_map chart: 5000 rows, 2 columns, more than 100; the map has no tiles"), 1)
      << scratch.Log();
  ASSERT_EQ(map->areas().size(), 2u) << "the rest of the chart works";
  frame();
}

TEST_F(PuzzleScenes, ATripRestartedFromASaveTakesNoSecondBlock) {
  ASSERT_NO_FATAL_FAILURE(start("village_map"));
  auto* map = dynamic_cast<obj_map*>(find("chart"));
  ASSERT_NE(map, nullptr);
  // A save taken during a trip keeps the board's click block; the trip starts again on load.
  b->set_allow_click_counter(1);
  script.DoLuaString("msg_send('map_travel', 'chart', { a_idx = 1 })");
  ASSERT_TRUE(map->trip_running());
  EXPECT_EQ(b->allow_click_counter(), 1);
  for (int frames = 0; (map->trip_running() || map->arrival_pending()) && frames < 400; ++frames) frame();
  EXPECT_STREQ(b->pending_scene().c_str(), "airship2");
  EXPECT_EQ(b->allow_click_counter(), 1) << "as after a trip that started without a block: the scene change's own";
}

TEST_F(PuzzleScenes, TheTornChartIsAssembledByDraggingItsPieces) {
  ASSERT_NO_FATAL_FAILURE(start("shop"));
  auto* chart = dynamic_cast<obj_jigsaw*>(find("chart"));
  ASSERT_NE(chart, nullptr);
  EXPECT_EQ(chart->piece_count(), 6);
  frame("puzzle-shop-start.png");
  // Where the script laid the pieces out, and their places in the frame.
  const float loose[6][2] = {{170, 620}, {400, 470}, {290, 630}, {160, 480}, {430, 640}, {280, 490}};
  for (int k = 0; k < 6; ++k) {
    const float hx = 560 + float(k % 3) * 110 + 55, hy = 430 + float(k / 3) * 90 + 45;
    drag(loose[k][0], loose[k][1], hx + 6, hy - 5);
    if (k == 2) frame("puzzle-shop-half.png");
    EXPECT_FALSE(handler.get_drag_controller().is_dragging());
    EXPECT_EQ(dynamic_cast<obj_jigsaw_piece*>(find("chart_piece"))->piece_number(), k + 1) << "the carried piece";
  }
  frame("puzzle-shop-done.png");
  EXPECT_STREQ(b->last_description().c_str(), strings.GetString("shop_chart_done").c_str()) << "the script calls it whole";
}

TEST_F(PuzzleScenes, TheRackHandsOutItsCrateAndTakesItBack) {
  ASSERT_NO_FATAL_FAILURE(start("square"));
  auto* rack = dynamic_cast<obj_grid*>(find("crate_rack"));
  ASSERT_NE(rack, nullptr);
  ASSERT_EQ(rack->slots().size(), 3u);
  ASSERT_TRUE(rack->slots()[2]->obj.get());
  EXPECT_STREQ(rack->slots()[2]->obj.get()->get_name().c_str(), "stack_crate");
  frame("puzzle-square-rack.png");
  click(125, 510);
  for (int i = 0; i < 60 && b->inventory().flights().running() > 0; ++i) frame();
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_FALSE(rack->slots()[2]->obj.get()) << "the top place is empty";
  ASSERT_NE(b->inventory().item_at(0), nullptr);
  EXPECT_STREQ(b->inventory().item_at(0)->get_name().c_str(), "stack_crate_item");
  // Used on the lower left place, the crate stands there.
  auto* item = dynamic_cast<obj_item*>(b->inventory().item_at(0));
  ASSERT_TRUE(rack->use_item(item, 70, 620));
  ASSERT_TRUE(rack->slots()[0]->obj.get());
  float x = 0, y = 0;
  rack->slots()[0]->obj.get()->get_pos(&x, &y);
  EXPECT_FLOAT_EQ(x, 32 + 44);
  EXPECT_FLOAT_EQ(y, 565 + 86 - 37);
  for (int i = 0; i < 10; ++i) frame();
  frame("puzzle-square-rack-moved.png");
}

// The reaction messages act on the slot of a put or get only while its on_put or on_get runs:
// sent by a script before, between and after the rack's own get and put, they do nothing.
TEST_F(PuzzleScenes, TheRacksReactionMessagesDoNothingOutsideItsCallbacks) {
  ASSERT_NO_FATAL_FAILURE(start("square"));
  auto* rack = dynamic_cast<obj_grid*>(find("crate_rack"));
  ASSERT_NE(rack, nullptr);
  const auto outside = [&](const char* when) {
    SCOPED_TRACE(when);
    script.DoLuaString("info = {} msg_send('grid_react_get', 'crate_rack', { info = info })"
                       " msg_send('grid_react_shift', 'crate_rack', { x = 30, y = 40 })");
    EXPECT_EQ(script_test::Eval(script, "result = tostring(info.slot)"), "nil");
    for (const auto& slot : rack->slots()) {
      EXPECT_FLOAT_EQ(slot->shift_x, 0.0f) << "slot " << slot->index;
      EXPECT_FLOAT_EQ(slot->shift_y, 0.0f);
    }
  };
  outside("before");
  click(125, 510);  // the rack's on_get hands out the small crate
  for (int i = 0; i < 60 && b->inventory().flights().running() > 0; ++i) frame();
  ASSERT_FALSE(rack->slots()[2]->obj.get());
  EXPECT_STREQ(b->last_description().c_str(), strings.GetString("square_rack_take").c_str());
  outside("after a get");
  auto* item = dynamic_cast<obj_item*>(b->inventory().item_at(0));
  ASSERT_NE(item, nullptr);
  ASSERT_TRUE(rack->use_item(item, 70, 620));
  EXPECT_STREQ(b->last_description().c_str(), strings.GetString("square_rack_put").c_str());
  float x = 0, y = 0;
  rack->slots()[0]->obj.get()->get_pos(&x, &y);
  outside("after a put");
  float x2 = 0, y2 = 0;
  rack->slots()[0]->obj.get()->get_pos(&x2, &y2);
  EXPECT_FLOAT_EQ(x2, x);
  EXPECT_FLOAT_EQ(y2, y);
}

TEST_F(PuzzleScenes, TheStationsTrainCrashesOrReachesThePierByItsLevers) {
  ASSERT_NO_FATAL_FAILURE(start("station"));
  auto* track = dynamic_cast<obj_track*>(find("station_track"));
  ASSERT_NE(track, nullptr);
  ASSERT_EQ(track->segments().size(), 22u);
  EXPECT_GE(track->segments()[21]->points.size(), 33u);
  EXPECT_EQ(track->front().segment, 21);
  EXPECT_FLOAT_EQ(track->front().pos, 280.0f);
  EXPECT_FLOAT_EQ(track->rear().pos, 320.0f);
  for (int i = 0; i < 3; ++i) EXPECT_NE(track->train_object(i), nullptr);
  const auto run = [&]() {
    click(880, 360);  // the plate that rings the bell
    EXPECT_TRUE(track->enabled());
    for (int i = 0; i < 600 && (track->enabled() || track->speed() > 0.0f); ++i) {
      frame(i == 12 ? "puzzle-station-run.png" : nullptr);
    }
  };
  run();
  EXPECT_STREQ(b->last_description().c_str(), strings.GetString("station_crash").c_str()) << "the levers start wrong";
  EXPECT_EQ(track->front().segment, 21) << "after a crash the train stands at its start again";
  EXPECT_FLOAT_EQ(track->front().pos, 280.0f);
  click(300, 638);  // first lever's base: up to the pier's points
  click(300, 428);  // second lever's base: on to the pier
  frame("puzzle-station-levers.png");
  run();
  EXPECT_STREQ(b->last_description().c_str(), strings.GetString("station_done").c_str());
  EXPECT_EQ(track->front().segment, 2) << "it stands at the end of the pier it ran out on";
  EXPECT_FLOAT_EQ(track->front().x, track->segments()[2]->points.back().x);
  object* page = find("harbour_letter");
  ASSERT_NE(page, nullptr);
  EXPECT_TRUE(page->is_active()) << "the train brought the page";
  // Read, the page leaves for the diary; the bell rung again brings no second page.
  script.DoLuaString("lv_g.page_harbour_letter = true; msg_send('activate', 'harbour_letter', { activate = false })");
  ASSERT_FALSE(page->is_active());
  run();
  EXPECT_STREQ(b->last_description().c_str(), strings.GetString("station_done").c_str());
  EXPECT_FALSE(page->is_active()) << "a page already read comes back";
}

// The board, its managers and its overlays each hold a layer of the game window's entity
// handler, which outlives the board: a board that goes takes every one of them along, and the
// next board of the window finds the handler as the first found it.
TEST_F(PuzzleScenes, TheBoardTakesItsHandlerLayersAlong) {
  ASSERT_NO_FATAL_FAILURE(start("station"));
  const int layers = handler.layer_count();
  EXPECT_GT(layers, 0);
  b->change_scene("square", true, true, false);
  for (int i = 0; i < 200 && !(b->current_scene_name() == "square" && b->states().root_id() == kStateGame); ++i)
    frame();
  ASSERT_STREQ(b->current_scene_name().c_str(), "square");
  EXPECT_EQ(handler.layer_count(), layers) << "a scene change adds none";
  b.reset();
  EXPECT_EQ(handler.layer_count(), 0);
  handler.update();
  ASSERT_NO_FATAL_FAILURE(PlayScene("station"));
  EXPECT_EQ(handler.layer_count(), layers);
}

TEST_F(PuzzleScenes, TheChestsLockOpensOnItsWord) {
  ASSERT_NO_FATAL_FAILURE(start("shop"));
  auto* lock = dynamic_cast<obj_coded*>(find("chest_lock"));
  ASSERT_NE(lock, nullptr);
  EXPECT_STREQ(lock->puzzle_name().c_str(), "chest_lock");
  EXPECT_EQ(lock->alphabet().size(), 10u);
  ASSERT_EQ(lock->solution().size(), 10u);
  EXPECT_GT(lock->columns(), 0);
  click(880, 300);  // the chest
  ASSERT_TRUE(lock->is_active());
  frame("puzzle-shop-lock.png");
  float cx = 0, cy = 0;  // the lock's positions are from its top-left corner
  lock->get_corner(&cx, &cy);
  for (size_t n = 0; n < lock->solution().size(); ++n) {
    if (lock->codes()[n] < 0 || lock->guesses()[n] == lock->solution()[n]) continue;
    float x = 0, y = 0;
    lock->guess_position(int32_t(n), &x, &y);
    click(cx + x, cy + y);
    ASSERT_TRUE(lock->selection_active()) << n;
    if (n == 0) frame("puzzle-shop-lock-selected.png");
    // The key's lowest row: the whole key is the lock's, none of it the table's below.
    for (size_t a = 0; a < lock->alphabet().size(); ++a)
      if (lock->alphabet()[a] == lock->solution()[n]) {
        lock->cell_position(int32_t(a), &x, &y);
        while (lock->cell_at(x, y + 1) == int32_t(a)) ++y;
        click(cx + x, cy + y);
      }
    EXPECT_EQ(lock->last_verdict(), 1) << n;
  }
  EXPECT_TRUE(lock->solved());
  EXPECT_FALSE(lock->is_active());
  EXPECT_TRUE(find("chest_open")->is_active());
  EXPECT_STREQ(b->last_description().c_str(), strings.GetString("shop_chest_opened").c_str());
  frame("puzzle-shop-chest-open.png");
}

// The lock's panel is larger than the lock: its rim, over the chart's table below, shows the
// table's tip only while the panel is away, and a click there leaves the lock as it is. While the
// lock is up, no tip of the scene shows anywhere.
TEST_F(PuzzleScenes, TheLocksPanelCoversWhatLiesUnderItsRim) {
  ASSERT_NO_FATAL_FAILURE(start("shop"));
  auto* lock = dynamic_cast<obj_coded*>(find("chest_lock"));
  ASSERT_NE(lock, nullptr);
  tooltip_manager_entity& tip = b->tooltip();
  auto tipShows = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      frame();
      if (tip.state() == tooltip_manager::kShown) return true;
    }
    return false;
  };
  const float rimX = 512, rimY = 430;  // the panel's bottom rim, over the table's top edge
  move(rimX, rimY);
  ASSERT_TRUE(tipShows(100)) << "the table's tip, with the panel away";
  EXPECT_FALSE(tip.shown_text().IsEmpty());
  click(880, 300);  // the chest shows its lock
  ASSERT_TRUE(lock->is_active());
  struct Point {
    float x, y;
  };
  for (const Point p : {Point{rimX, rimY}, Point{200, 270}, Point{820, 112}, Point{500, 428}}) {
    move(5, 5);
    for (int i = 0; i < 40 && tip.state() != tooltip_manager::kHidden; ++i) frame();
    move(p.x, p.y);
    EXPECT_FALSE(tipShows(40)) << p.x << ", " << p.y << ": " << tip.shown_text().c_str();
    click(p.x, p.y);
    EXPECT_TRUE(lock->is_active()) << p.x << ", " << p.y;
  }
  // While the lock is up nothing of the scene shows its tip, below the panel neither; with the
  // lock put away by the chest the table below is the table again.
  move(512, 600);
  EXPECT_FALSE(tipShows(40));
  click(880, 300);
  ASSERT_FALSE(lock->is_active());
  move(5, 5);
  for (int i = 0; i < 40 && tip.state() != tooltip_manager::kHidden; ++i) frame();
  move(512, 600);
  EXPECT_TRUE(tipShows(100));
}

// The shop's skip solves the puzzle on the screen: with the lock away the torn chart (the chest
// stays shut), with the lock up the lock.
TEST_F(PuzzleScenes, TheSkipButtonSolvesThePuzzleOnTheScreen) {
  ASSERT_NO_FATAL_FAILURE(start("shop"));
  script.DoLuaString("shop_skip()");
  script.DoLuaString("probe = tostring(lv.chart_solved)");
  EXPECT_STREQ(script.GetGlobalString("probe").c_str(), "true") << "the chart is mended";
  EXPECT_FALSE(find("chest_open")->is_active()) << "the chest stays shut";
  EXPECT_STREQ(b->last_description().c_str(), strings.GetString("shop_chart_done").c_str());
  script.DoLuaString("shop_show_lock(true)");
  ASSERT_TRUE(find("chest_lock")->is_active());
  script.DoLuaString("shop_skip()");
  EXPECT_TRUE(find("chest_open")->is_active());
  EXPECT_STREQ(b->last_description().c_str(), strings.GetString("shop_chest_opened").c_str());
}

// The cabin's note read on the game's board: the click opens it over the darkened screen, the
// next closes it, and then it flies as an item to the diary button (settings.lua's
// diary_button point), is entered in the diary, leaves the scene and makes the button signal.
TEST_F(PuzzleScenes, TheCaptainsNoteFliesToTheDiaryButtonWhichSignalsIt) {
  ASSERT_NO_FATAL_FAILURE(start("airship1"));
  auto* note = dynamic_cast<obj_note*>(find("captain_note"));
  ASSERT_NE(note, nullptr);
  // The break manager over the screen, as the game window has it.
  b->break_manager().start(b.get(), board_test::kW / 2.0f, board_test::kH / 2.0f, board_test::kW, board_test::kH);
  const int notices = b->diary_notices();
  click(522, 512);
  for (int i = 0; i < 100 && !(note->is_running() && !note->animating()); ++i) frame();
  ASSERT_TRUE(note->is_running()) << "the click opened it";
  EXPECT_NE(b->states().root_id(), kStateGame) << "a break runs while it is open";
  EXPECT_TRUE(b->story_darkener().is_active()) << "the screen darkens under the open note";
  EXPECT_FLOAT_EQ(b->story_darkener().alpha(), note->shadow_alpha());
  click(512, 346);
  for (int i = 0; i < 100 && !note->flying_to_diary(); ++i) frame();
  ASSERT_TRUE(note->flying_to_diary());
  getting_flight_record* flight = b->inventory().flights().find(note);
  ASSERT_NE(flight, nullptr) << "it flies with the board's item flights";
  EXPECT_TRUE(flight->mToPoint) << "to the button, not into a slot";
  EXPECT_FLOAT_EQ(flight->mDestX, 56.0f);
  EXPECT_FLOAT_EQ(flight->mDestY, 716.0f);
  float x0 = 0, y0 = 0;
  note->get_pos(&x0, &y0);
  frame();
  frame();
  float x1 = 0, y1 = 0;
  note->get_pos(&x1, &y1);
  EXPECT_LT(std::hypot(x1 - 56.0f, y1 - 716.0f), std::hypot(x0 - 56.0f, y0 - 716.0f)) << "on its way";
  EXPECT_EQ(b->diary_notices(), notices) << "not before it lands";
  for (int i = 0; i < 100 && note->is_active(); ++i) frame();
  EXPECT_FALSE(note->is_active());
  EXPECT_FALSE(note->flying_to_diary());
  EXPECT_TRUE(diary.note_enabled("captain_note"));
  EXPECT_EQ(b->diary_notices(), notices + 1) << "the diary button signals the new entry";
  EXPECT_EQ(b->states().root_id(), kStateGame);
  EXPECT_FALSE(b->story_darkener().is_active()) << "the darkness went with the note";
  EXPECT_STREQ(b->last_description().c_str(), strings.GetString("airship1_note_read").c_str());
}

stat_tirel5* stats_of(t5_board* b) {
  for (game_manager* m : b->managers())
    if (auto* s = dynamic_cast<stat_tirel5*>(m)) return s;
  return nullptr;
}

TEST_F(PuzzleScenes, TheKiteIsFoundThroughTheTelescopeAndItsJewelTaken) {
  ASSERT_NO_FATAL_FAILURE(start("ce_telescope"));
  auto* sky = dynamic_cast<obj_tele*>(find("sky"));
  ASSERT_NE(sky, nullptr);
  ASSERT_NE(sky->mask().get_texture(), nullptr) << "scenes/ce_telescope/quarter_hole.png";
  ASSERT_NE(sky->current(), nullptr);
  size_t placed = 0;
  for (const auto& [name, c] : sky->constellations()) placed += c->stars.size();
  EXPECT_GT(sky->sky().size(), placed) << "filling stars follow the constellations' stars";
  for (size_t i = placed; i < sky->sky().size(); ++i) {
    EXPECT_LT(sky->sky()[i]->y, 720.0f) << "y below stars_x_max";
    EXPECT_GE(sky->sky()[i]->x, 660.0f);
  }
  move(600, 500);
  frame("puzzle-telescope-search.png");
  EXPECT_FALSE(sky->matching());
  move(303, 313);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_TRUE(sky->matching());
  EXPECT_FALSE(sky->following()) << "the view holds the Kite";
  EXPECT_FLOAT_EQ(sky->view_x(), 300.0f);
  EXPECT_FLOAT_EQ(sky->view_y(), 316.0f);
  auto* jewel = dynamic_cast<obj_mana*>(find("kite_jewel"));
  ASSERT_NE(jewel, nullptr);
  EXPECT_TRUE(jewel->is_active());
  frame("puzzle-telescope-found.png");
  stat_tirel5* stats = stats_of(b.get());
  ASSERT_NE(stats, nullptr);
  const int32_t pool = stats->mana_pool();
  click(300, 316);
  for (int i = 0; i < 80 && jewel->is_active(); ++i) frame();
  EXPECT_FALSE(jewel->is_active());
  EXPECT_EQ(stats->mana_pool(), pool + stats->mana_add_amount());
  // No power yet: the first piece's message box says what the pieces are for, and the line saying
  // the same gives way to it (here, with no window to open the box in, the box's text is the line).
  EXPECT_STREQ(b->last_description().c_str(), dt_lookup_game_text("stats_no_jewel").c_str()) << "no power yet";
}

// The sky reads as a puzzle: the stars the lens carries light gold one by one as the lens comes
// near the Kite from any side, nowhere away from the Kite do more than two light (no other
// figure looks almost like it), and all five light only over the Kite. Every place the peephole
// can reach is tried, with the real sky and the real match.
TEST_F(PuzzleScenes, TheTelescopesSkyLightsStarsOnTheWayToTheKiteAndAllFiveOnlyThere) {
  ASSERT_NO_FATAL_FAILURE(start("ce_telescope"));
  auto* sky = dynamic_cast<obj_tele*>(find("sky"));
  ASSERT_NE(sky, nullptr);
  const tele_constellation* kite = sky->current();
  ASSERT_NE(kite, nullptr);
  sky->stop_following();
  const float tol = float(std::max(sky->tolerance_x(), sky->tolerance_y()));
  const int r = sky->peephole_radius();
  auto lit = [&](int x, int y) {
    sky->set_view(float(x), float(y));
    return sky->match(false);
  };
  // The peephole's centre keeps its radius inside the sky's area (40, 40) .. (740, 728).
  int most_elsewhere = 0, five_elsewhere = 0, five_over_kite = 0;
  for (int y = 40 + r; y <= 728 - r; ++y)
    for (int x = 40 + r; x <= 740 - r; ++x) {
      const int n = lit(x, y);
      const bool over = std::fabs(float(x) - kite->centre_x) <= tol && std::fabs(float(y) - kite->centre_y) <= tol;
      if (over) {
        five_over_kite += n == 5 ? 1 : 0;
      } else {
        most_elsewhere = std::max(most_elsewhere, n);
        five_elsewhere += n == 5 ? 1 : 0;
      }
    }
  EXPECT_GT(five_over_kite, 0);
  EXPECT_EQ(five_elsewhere, 0) << "all five light only over the Kite";
  EXPECT_LE(most_elsewhere, 2) << "away from the Kite at most two stars light";
  // Coming in from each of eight sides, as far as the peephole goes: some stars light before
  // all five do.
  for (int side = 0; side < 8; ++side) {
    const double a = side * 3.14159265 / 4.0;
    int first = 0;
    for (int d = 160; d > int(tol) + 1 && first == 0; --d) {
      const int x = int(std::lround(kite->centre_x + d * std::cos(a))), y = int(std::lround(kite->centre_y + d * std::sin(a)));
      if (x < 40 + r || x > 740 - r || y < 40 + r || y > 728 - r) continue;
      const int n = lit(x, y);
      if (n > 0 && n < 5) first = d;
    }
    EXPECT_GT(first, 0) << "no star lights on the way in from side " << side;
  }
}

// The game-state bus up for one test, as in the running game.
struct game_state_scope {
  game_state_scope() { QM50::TGameState::SetPlatformQuery(+[] { return true; }); }
  ~game_state_scope() {
    QM50::TGameState::DestroyInstance();
    QM50::TGameState::SetPlatformQuery(nullptr);
  }
  std::string get(const char* key) { return QM50::TGameState::Instance()->GetState(key).c_str(); }
};

// Sounds mixed by hand, with no device: a play leaves an instance to look at.
struct manual_sounds {
  manual_sounds() { host::SetSoundOutputMode(host::SoundOutputMode::Manual); }
  ~manual_sounds() {
    manager.reset();
    host::SetSoundOutputMode(host::SoundOutputMode::Device);
  }
  std::unique_ptr<QM50::TSoundManager> manager = std::make_unique<QM50::TSoundManager>();
};

TEST_F(PuzzleScenes, TheSquaresPowerAndJewelFlyToTheStatsPanelAndTheStormStrikes) {
  game_state_scope bus;
  manual_sounds sounds;
  ASSERT_NO_FATAL_FAILURE(start("square"));
  stat_tirel5* stats = stats_of(b.get());
  ASSERT_NE(stats, nullptr);
  auto* power = dynamic_cast<obj_power*>(find("gust_power"));
  auto* jewel = dynamic_cast<obj_mana*>(find("square_jewel"));
  auto* bolt = dynamic_cast<obj_lightning*>(find("square_lightning"));
  ASSERT_TRUE(power && jewel && bolt);
  click(560, 630);
  EXPECT_GT(b->inventory().flights().running(), 0) << "the power flies";
  EXPECT_EQ(bus.get("SceneUsefulClicks"), "1") << "taking the power is a useful click";
  for (int i = 0; i < 80 && power->is_active(); ++i) frame();
  EXPECT_FALSE(power->is_active());
  EXPECT_NE(stats->find_stat("gust"), nullptr);
  for (int i = 0; i < 5; ++i) frame();
  EXPECT_EQ(bus.get("SceneTirelPiecesCollected"), "");
  game_sound* gem = jewel->use_sound().get();
  ASSERT_NE(gem, nullptr) << "the board's jewel sound";
  EXPECT_EQ(gem->last_duration(), 0.0f) << "not played before the piece lands";
  click(960, 440);
  EXPECT_EQ(bus.get("SceneTirelPiecesCollected"), "1") << "the piece counts for the scene's metrics";
  EXPECT_EQ(bus.get("SceneUsefulClicks"), "2") << "and so is taking the piece";
  for (int i = 0; i < 80 && jewel->is_active(); ++i) frame();
  EXPECT_FALSE(jewel->is_active());
  EXPECT_EQ(stats->mana_pool(), stats->mana_add_amount());
  EXPECT_TRUE(jewel->last_taken());
  EXPECT_GT(gem->last_duration(), 0.0f) << "the taken piece plays its sound";
  EXPECT_NE(b->last_description(), strings.GetString("stats_getjewel")) << "a power is owned";
  // The storm's programme strikes after five seconds; each strike ends by itself.
  for (int i = 0; i < 200 && !bolt->is_active(); ++i) frame();
  ASSERT_TRUE(bolt->is_active());
  EXPECT_FALSE(bolt->bolt().segments().empty());
  frame();
  frame("puzzle-square-lightning.png");
  for (int i = 0; i < 40 && bolt->is_active(); ++i) frame();
  EXPECT_FALSE(bolt->is_active());
}

// A clicked power runs its click callback like any object; a clicked jewel piece does not.
TEST_F(PuzzleScenes, APowerRunsItsClickCallbackAndAJewelPieceDoesNot) {
  ASSERT_NO_FATAL_FAILURE(changed_scene("square", "stat_name = \"gust\",",
                                        "stat_name = \"gust\", on_click_fnc = function() power_clicked = 1 end,"));
  {
    const std::filesystem::path file = mChanged / "scenes" / mChangedName / "scene.lua";
    std::stringstream all;
    all << std::ifstream(file).rdbuf();
    std::string text = all.str();
    const std::string jewel = "name = \"square_jewel\",";
    const size_t at = text.find(jewel);
    ASSERT_NE(at, std::string::npos);
    text.insert(at + jewel.size(), " on_click_fnc = function() jewel_clicked = 1 end,");
    std::ofstream(file) << text;
  }
  ASSERT_NO_FATAL_FAILURE(start(mChangedName.c_str(), mChanged.string()));
  auto* power = dynamic_cast<obj_power*>(find("gust_power"));
  auto* jewel = dynamic_cast<obj_mana*>(find("square_jewel"));
  ASSERT_TRUE(power && jewel);
  click(560, 630);
  for (int i = 0; i < 80 && power->is_active(); ++i) frame();
  EXPECT_FALSE(power->is_active());
  EXPECT_EQ(script.GetGlobalNumber("power_clicked"), 1);
  click(960, 440);
  for (int i = 0; i < 80 && jewel->is_active(); ++i) frame();
  EXPECT_FALSE(jewel->is_active());
  EXPECT_EQ(script.GetGlobalNumber("jewel_clicked"), 0);
}

// A script that kept a track function calls it after the station's group was unloaded: the
// function reaches no track any more, does nothing, answers 0 and says so once in the log.
TEST_F(PuzzleScenes, ATrackFunctionKeptPastItsStationDoesNothing) {
  script_test::TScratch scratch;
  ASSERT_NO_FATAL_FAILURE(start("station"));
  ASSERT_NE(find("station_track"), nullptr);
  script.DoLuaString("kept_get = track_get_checkpoint; kept_speed = track_set_speed; "
                                 "kept_points = track_set_checkpoints");
  b->change_scene("airship1", true, false, false);
  for (int i = 0; i < 200 && !(b->current_scene_name() == "airship1" && b->states().root_id() == kStateGame); ++i)
    frame();
  ASSERT_STREQ(b->current_scene_name().c_str(), "airship1");
  ASSERT_EQ(b->find_scene("station"), nullptr) << "the station's group was unloaded";
  script.DoLuaString("cp = kept_get(); kept_speed(3); kept_points{{21, 3}}; cp = kept_get() + cp");
  EXPECT_EQ(script.GetGlobalNumber("cp"), 0.0);
  EXPECT_EQ(scratch.CountLines("track_get_checkpoint was called after what it works on had gone"), 1)
      << "one line, however often it is called";
  EXPECT_EQ(scratch.CountLines("track_set_speed was called after what it works on had gone"), 1);
}

// One of each kind of Lua function bound to something the board owns (the track object, the
// board's script functions for objects, effects and sounds, its cut-scene player, its save
// modules, the game board's diary functions, the managers of stats, skip button and progress)
// kept in a table; the board goes, and every one of them is called: none reaches freed memory
// (the sanitizer would stop the test), none raises an error, and each says once that it does
// nothing.
TEST_F(PuzzleScenes, EveryKindOfBoundFunctionDoesNothingOnceItsOwnerHasGone) {
  script_test::TScratch scratch;
  ASSERT_NO_FATAL_FAILURE(start("station"));
  const char* const kKinds[] = {"track_get_checkpoint", "track_enable",  "move",          "whereami",
                                "attach_fx",            "fx_is_complete", "cue_cue",      "play_flash",
                                "dont_save_item",       "pers_set_scene_watcher",         "diary_effect",
                                "enable_chapter",       "stat_bind",      "stat_get_mana_cur",
                                "skip_set_w_table",     "task_step"};
  std::string keep = "kept = {}; kept_count = 0\n";
  for (const char* name : kKinds)
    keep += std::string("if type(") + name + ") == 'function' then kept['" + name + "'] = " + name +
            "; kept_count = kept_count + 1 end\n";
  script.DoLuaString(keep.c_str());
  const int kept = int(script.GetGlobalNumber("kept_count"));
  EXPECT_EQ(kept, int(std::size(kKinds))) << "every kind is bound while the board lives";
  b.reset();
  const char* const kCallAll =
      "failed = 0; for name, f in pairs(kept) do "
      "  local ok = pcall(f, 'square', 1, {stat = 'x'}) if not ok then failed = failed + 1 end "
      "end";
  script.DoLuaString(kCallAll);
  script.DoLuaString(kCallAll);
  EXPECT_EQ(script.GetGlobalNumber("failed"), 0.0);
  EXPECT_EQ(scratch.CountLines("was called after what it works on had gone"), kept) << scratch.Log();
  script.DoLuaString("a = kept.track_get_checkpoint(); w = kept.whereami()");
  EXPECT_EQ(script.GetGlobalNumber("a"), 0.0) << "a number function answers 0";
  EXPECT_STREQ(script.GetGlobalString("w").c_str(), "") << "a text function answers the empty text";
}

// The square's storm with recalculate off: every strike shows the shape the lightning built
// when the scene loaded.
TEST_F(PuzzleScenes, TheStormWithoutRecalculateStrikesTheSameShapeEachTime) {
  ASSERT_NO_FATAL_FAILURE(
      changed_scene("square", "name = \"square_lightning\",", "name = \"square_lightning\", recalculate = false,"));
  ASSERT_NO_FATAL_FAILURE(start(mChangedName.c_str(), mChanged.string()));
  auto* bolt = dynamic_cast<obj_lightning*>(find("square_lightning"));
  ASSERT_NE(bolt, nullptr);
  ASSERT_FALSE(bolt->params().recalculate);
  const std::vector<lightning_segment> built = bolt->bolt().segments();
  ASSERT_GT(built.size(), 1u);
  for (int strike = 1; strike <= 2; ++strike) {
    SCOPED_TRACE(strike);
    for (int i = 0; i < 200 && !bolt->is_active(); ++i) frame();
    ASSERT_TRUE(bolt->is_active());
    const std::vector<lightning_segment>& shown = bolt->bolt().segments();
    ASSERT_EQ(shown.size(), built.size());
    for (size_t i = 0; i < built.size(); ++i) {
      EXPECT_EQ(shown[i].x, built[i].x) << i;
      EXPECT_EQ(shown[i].y, built[i].y) << i;
      EXPECT_EQ(shown[i].dx, built[i].dx) << i;
      EXPECT_EQ(shown[i].dy, built[i].dy) << i;
    }
    for (int i = 0; i < 40 && bolt->is_active(); ++i) frame();
    ASSERT_FALSE(bolt->is_active());
  }
}

// Every scene of the demo loads on the real board with every key of its elements read by a
// property of the element's kind: a key no kind reads (a float written without its "_rational"
// ending, a misspelt name) is a content mistake the game only logs.
class DemoScenes : public PuzzleScenes, public ::testing::WithParamInterface<const char*> {};

TEST_P(DemoScenes, EveryElementKeyIsReadByItsKind) {
  script_test::TScratch scratch;  // the debug log of this test's own
  ASSERT_NO_FATAL_FAILURE(start(GetParam()));
  frame();
  EXPECT_EQ(scratch.CountLines("no property of its kind reads"), 0) << scratch.Log();
}

INSTANTIATE_TEST_SUITE_P(Demo, DemoScenes,
                         ::testing::Values("airship1", "airship2", "ce_telescope", "square", "shop", "station",
                                           "village_map"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

}  // namespace
