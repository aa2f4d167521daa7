// Break objects on the real board, on the offscreen device at 1024 x 768, clicked by mouse input
// injected into the game's mouse state: the scene file (tests/fixtures/stories/scenes/study)
// lays two stories, a memo and a crate in the cabin. A story opens over the darkened scene
// with its text on the other half of the screen, completes its text on an early click and
// closes once its reading time is over; the break manager runs queued objects one at a time,
// takes every click on the gaming area meanwhile, and lets objects deleted while queued go. In
// the demo's own cabin the captain's letter whose reading ends in a move leads to the deck, and
// a move while it is read ends its break so that play goes on on the deck.

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "base/game_frame_time.h"
#include "base/game_mouse.h"
#include "board/ent_break_mngr.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "objects/obj_story.h"
#include "support/board_device_fixture.h"
#include "support/memory_pers_io.h"

namespace {

using board_test::kH;
using board_test::kW;

class BreakOnBoard : public board_test::BoardDeviceTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(OpenBoardFolders("break-manager-test", "break-manager",
                                             {std::string(KS_SOURCE_DIR) + "/tests/fixtures/stories"}));
    mouse_state::instance().reset();
    set_game_mouse_pos(0, 0);
    ASSERT_TRUE(script.DoFile("settings.lua"));
    ASSERT_TRUE(script.DoFile("scenes/items/scene.lua"));
    b = std::make_unique<t5_board>();
    b->set_pers_io(new memory_pers_io);
    b->set_entity_handler(&handler);
    b->init("game", "lv");
    b->scene_layer_entity().set_rect(0, 0, kW, kH);
    b->break_manager().start(b.get(), kW / 2.0f, kH / 2.0f, kW, kH);
    ASSERT_TRUE(b->start_game("study", true, true, false));
    for (int i = 0; i < 20 && !(b->get_current_scene() && b->states().root_id() == kStateGame); ++i) frame();
    ASSERT_STREQ(b->current_scene_name().c_str(), "study");
    letter = story("letter");
    log = story("log");
    memo = story("memo");
    ASSERT_TRUE(letter && log && memo);
  }
  obj_story* story(const char* name) {
    return dynamic_cast<obj_story*>(b->registry()->find(b->get_current_scene(), name));
  }
  // A click at (x, y) by the mouse: press, a frame, release, a frame.
  void click(float x, float y) {
    move(x, y);
    mouse_state::instance().press(0, x, y);
    frame();
    mouse_state::instance().release(0);
    frame();
  }
  // Frames until the story's reading time is over (0.05 s each).
  void read_out(obj_story* s) {
    for (int i = 0; i < 200 && s->countdown() > 0.0f; ++i) frame();
    ASSERT_EQ(s->countdown(), 0.0f);
  }
  std::vector<std::string> read_list() {
    std::vector<std::string> out;
    script.DoLuaString("read_text = table.concat(read, ',')");
    const std::string all = script.GetGlobalString("read_text").c_str();
    size_t at = 0;
    while (!all.empty() && at <= all.size()) {
      const size_t comma = all.find(',', at);
      out.push_back(all.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
      if (comma == std::string::npos) break;
      at = comma + 1;
    }
    return out;
  }
  int global(const char* name) { return int(script.GetGlobalNumber(name)); }
  // The game's own cabin in place of the study, its "description" replaced by the Lua text
  // given (the letter's on_story_read calls it), and the captain's letter opened by a click.
  void open_captains_letter(const char* description, obj_story** out) {
    ASSERT_TRUE(b->start_game("airship1", true, true, true));
    ASSERT_NO_FATAL_FAILURE(play_until_in("airship1"));
    obj_story* opened = story("captains_letter");
    ASSERT_NE(opened, nullptr);
    script.DoLuaString(description);
    click(250, 503);
    ASSERT_TRUE(opened->is_running());
    *out = opened;
  }
  // Frames until the scene is on screen and the game plays (the fade of a change included).
  void play_until_in(const char* scene_name) {
    for (int i = 0; i < 200 && !(b->current_scene_name() == scene_name && b->states().root_id() == kStateGame); ++i)
      frame();
    ASSERT_STREQ(b->current_scene_name().c_str(), scene_name);
    ASSERT_EQ(b->states().root_id(), kStateGame);
  }

  obj_story* letter = nullptr;
  obj_story* log = nullptr;
  obj_story* memo = nullptr;
};

TEST_F(BreakOnBoard, AStoryOpensOverTheDarkenedSceneAndClosesOnlyOnceRead) {
  const std::vector<uint32_t> before = frame("break-before.png");
  click(200, 500);
  EXPECT_EQ(b->states().root_id(), kStateBreak);
  EXPECT_TRUE(letter->is_running());
  EXPECT_TRUE(b->in_break());
  EXPECT_EQ(b->break_manager().front(), letter);
  EXPECT_TRUE(b->story_darkener().is_active());
  EXPECT_EQ(global("letter_clicks"), 0) << "a break object runs no on_click";
  // The letter lies on the left: its text takes the right half.
  EXPECT_FLOAT_EQ(letter->text_x(), 512 + 56);
  EXPECT_FLOAT_EQ(letter->text_y(), 330);
  // Its photo, given no scale, is shown at the picture's own size.
  float sx = 0.0f, sy = 0.0f;
  ASSERT_NE(dynamic_cast<obj_story_2d*>(letter), nullptr);
  dynamic_cast<obj_story_2d*>(letter)->photo().get_scale(&sx, &sy);
  EXPECT_EQ(sx, 1.0f);
  EXPECT_EQ(sy, 1.0f);
  for (int i = 0; i < 12; ++i) frame();
  const std::vector<uint32_t> open = frame("break-story-open.png");
  // The scene darkens away from the hole around the letter.
  const auto lum = [](uint32_t p) { return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF); };
  EXPECT_LT(lum(open[size_t(700) * kW + 1000]), lum(before[size_t(700) * kW + 1000])) << "corner darkened";

  // Early: the text completes, the story stays.
  click(600, 600);
  EXPECT_TRUE(letter->text().is_complete());
  EXPECT_TRUE(letter->is_running());
  EXPECT_EQ(b->states().root_id(), kStateBreak);
  EXPECT_TRUE(read_list().empty());
  ASSERT_NO_FATAL_FAILURE(read_out(letter));
  click(600, 600);
  EXPECT_FALSE(letter->is_running());
  EXPECT_EQ(read_list(), std::vector<std::string>{"letter"});
  EXPECT_EQ(b->states().root_id(), kStateGame);
  EXPECT_EQ(b->break_manager().queued(), 0u);
  for (int i = 0; i < 15; ++i) frame();
  EXPECT_FALSE(b->story_darkener().is_active()) << "faded out";
  // Clicks reach the scene again.
  click(500, 650);
  EXPECT_EQ(global("crate_clicks"), 1);
}

TEST_F(BreakOnBoard, ATextStillTypingCompletesFirstEvenAfterTheReadingTime) {
  click(800, 500);
  ASSERT_TRUE(log->is_running());
  // The log lies on the right: its text takes the left half.
  EXPECT_FLOAT_EQ(log->text_x(), 56);
  // No frames pass the reveal along: the reading time alone is over.
  for (int i = 0; i < 200 && log->countdown() > 0.0f; ++i) log->post_print();
  log->text().restart();
  ASSERT_FALSE(log->text().is_complete());
  click(300, 300);
  EXPECT_TRUE(log->is_running()) << "the click completed the text";
  EXPECT_TRUE(log->text().is_complete());
  click(300, 300);
  EXPECT_FALSE(log->is_running());
  EXPECT_EQ(read_list(), std::vector<std::string>{"log"});
}

TEST_F(BreakOnBoard, QueuedObjectsRunOneAtATimeAndTakeEveryClick) {
  // Two in one frame: the first starts, the second waits.
  b->queue_break(letter);
  b->queue_break(log);
  b->queue_break(letter);  // already queued: not again
  EXPECT_EQ(b->break_manager().queued(), 2u);
  EXPECT_TRUE(letter->is_running());
  EXPECT_FALSE(log->is_running());
  frame();
  EXPECT_EQ(b->states().root_id(), kStateBreak);
  // A click on the crate goes to the letter.
  click(500, 650);
  EXPECT_EQ(global("crate_clicks"), 0);
  EXPECT_EQ(b->break_manager().queued(), 2u) << "a click that does not finish leaves the queue";
  ASSERT_NO_FATAL_FAILURE(read_out(letter));
  click(500, 650);
  EXPECT_FALSE(letter->is_running());
  EXPECT_TRUE(log->is_running()) << "the next starts without leaving the break";
  EXPECT_EQ(b->states().root_id(), kStateBreak);
  auto* brk = dynamic_cast<break_state*>(b->states().get_state(kStateBreak));
  ASSERT_NE(brk, nullptr);
  EXPECT_STREQ(brk->object_name().c_str(), "log");
  click(500, 650);
  ASSERT_NO_FATAL_FAILURE(read_out(log));
  click(500, 650);
  EXPECT_EQ((read_list()), (std::vector<std::string>{"letter", "log"}));
  EXPECT_EQ(b->states().root_id(), kStateGame);
  EXPECT_EQ(global("crate_clicks"), 0);
  click(500, 650);
  EXPECT_EQ(global("crate_clicks"), 1);
}

TEST_F(BreakOnBoard, ObjectsDeletedWhileQueuedLeaveTheQueueAndTheGameGoesOn) {
  const struct {
    const char* what;
    bool two;
  } cases[] = {{"the running one", false}, {"the running one and one waiting", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (!b->find_scene("study")) {
      ASSERT_TRUE(b->start_game("study", true, true, true));
      for (int i = 0; i < 20 && b->states().root_id() != kStateGame; ++i) frame();
      letter = story("letter");
      log = story("log");
      ASSERT_TRUE(letter && log);
    }
    b->queue_break(letter);
    if (c.two) b->queue_break(log);
    frame();
    ASSERT_EQ(b->states().root_id(), kStateBreak);
    b->delete_scene("study");
    letter = log = memo = nullptr;
    frame();
    frame();
    EXPECT_EQ(b->break_manager().queued(), 0u);
    EXPECT_EQ(b->break_manager().front(), nullptr);
    EXPECT_EQ(b->states().root_id(), kStateGame);
    // The darkener fades out with the next scene drawn.
    EXPECT_TRUE(!b->story_darkener().is_active() || b->story_darkener().is_fading()) << "the darkener goes with its story";
    click(500, 500);  // nothing to hand it to
  }
}

// The demo's cabin (the game's own scene file): the captain's letter, read to its end, whose
// on_story_read asks for the deck (its description call made a move, as a conversation ends in
// "then we go to the quay"). The break ends and the change runs to the deck.
TEST_F(BreakOnBoard, AStoryWhoseReadingEndsInAMoveLeadsToTheNextScene) {
  obj_story* letter_in_cabin = nullptr;
  ASSERT_NO_FATAL_FAILURE(open_captains_letter("description = function() move('airship2') end", &letter_in_cabin));
  ASSERT_NO_FATAL_FAILURE(read_out(letter_in_cabin));
  click(600, 300);
  EXPECT_FALSE(letter_in_cabin->is_running());
  ASSERT_TRUE(b->change_pending()) << "on_story_read asked for the deck";
  ASSERT_NO_FATAL_FAILURE(play_until_in("airship2"));
  EXPECT_FALSE(b->change_pending());
  EXPECT_FALSE(b->in_break());
  EXPECT_EQ(b->allow_click_counter(), 0) << "clicks are free again";
}

// A move while the letter is being read (as a timer or a message would ask for it): the letter
// leaves the screen with the cabin, its break ends without on_story_read, the darkener goes,
// and clicks on the deck reach the deck, not the letter.
TEST_F(BreakOnBoard, AStoryWhoseSceneIsLeftWhileItIsReadEndsAndPlayGoesOn) {
  obj_story* letter_in_cabin = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      open_captains_letter("read_calls = 0; description = function() read_calls = read_calls + 1 end", &letter_in_cabin));
  ASSERT_GT(letter_in_cabin->countdown(), 0.0f) << "still within its reading time";
  script.DoLuaString("move('airship2')");
  ASSERT_NO_FATAL_FAILURE(play_until_in("airship2"));
  EXPECT_EQ(b->break_manager().queued(), 0u);
  EXPECT_FALSE(letter_in_cabin->is_running());
  EXPECT_FALSE(b->in_break());
  for (int i = 0; i < 15; ++i) frame();
  EXPECT_FALSE(b->story_darkener().is_active()) << "the darkener went with the letter";
  EXPECT_EQ(global("read_calls"), 0) << "the letter was not read";
  // The deck takes its clicks again: the player is not stuck.
  click(600, 300);
  EXPECT_EQ(b->break_manager().queued(), 0u);
  EXPECT_EQ(b->states().root_id(), kStateGame);
}

// A move to the cabin itself while the letter is read (a script that moves to the scene on
// screen): the change leaves the break, so the letter closes with it instead of staying open,
// darkened, over free play.
TEST_F(BreakOnBoard, AStoryWhoseSceneIsShownAgainWhileItIsReadEnds) {
  obj_story* letter_in_cabin = nullptr;
  ASSERT_NO_FATAL_FAILURE(
      open_captains_letter("read_calls = 0; description = function() read_calls = read_calls + 1 end", &letter_in_cabin));
  script.DoLuaString("move('airship1')");
  ASSERT_TRUE(b->change_pending());
  for (int i = 0; i < 200 && (b->change_pending() || b->states().root_id() != kStateGame); ++i) frame();
  ASSERT_NO_FATAL_FAILURE(play_until_in("airship1"));
  EXPECT_EQ(b->break_manager().queued(), 0u);
  EXPECT_FALSE(letter_in_cabin->is_running());
  EXPECT_FALSE(b->in_break());
  for (int i = 0; i < 15; ++i) frame();
  EXPECT_FALSE(b->story_darkener().is_active()) << "the darkener went with the letter";
  EXPECT_EQ(global("read_calls"), 0) << "the letter was not read";
  // The cabin takes its clicks: the letter opens again.
  click(250, 503);
  EXPECT_TRUE(letter_in_cabin->is_running());
}

TEST_F(BreakOnBoard, TheMemoDarkensThePlainWayAndTheBoardSelectsTheHoleForOthers) {
  click(500, 250);
  ASSERT_TRUE(memo->is_running());
  for (int i = 0; i < 12; ++i) frame();
  const std::vector<uint32_t> plain = frame("break-memo-plain.png");
  ASSERT_NO_FATAL_FAILURE(read_out(memo));
  click(10, 10);
  click(10, 10);
  ASSERT_FALSE(memo->is_running());
  for (int i = 0; i < 15; ++i) frame();
  click(200, 500);
  ASSERT_TRUE(letter->is_running());
  for (int i = 0; i < 12; ++i) frame();
  const std::vector<uint32_t> hole = frame();
  // Around the letter the hole lets the scene through; the plain darkener does not.
  const auto lum = [](uint32_t p) { return int((p >> 16) & 0xFF) + int((p >> 8) & 0xFF) + int(p & 0xFF); };
  EXPECT_GT(lum(hole[size_t(470) * kW + 230]), lum(plain[size_t(470) * kW + 230]));
}

TEST_F(BreakOnBoard, TheAlternativePresentationMirrorsThePhotoForAnObjectOnTheLeft) {
  auto* diary = dynamic_cast<obj_story_2d*>(story("diary"));
  ASSERT_NE(diary, nullptr);
  click(120, 120);
  ASSERT_TRUE(diary->is_running());
  // The settings' alternative layout: the photo alt_photo_dx from the right edge, mirrored, the
  // text alt_text_dx from the right edge with its own size.
  EXPECT_FLOAT_EQ(diary->photo_x(), 1024 - 256);
  EXPECT_FLOAT_EQ(diary->photo_y(), 220);
  EXPECT_TRUE(diary->photo().get_hflip());
  // The settings' photo takes the story's own scale.
  float sx = 0.0f, sy = 0.0f;
  diary->photo().get_scale(&sx, &sy);
  EXPECT_EQ(sx, 0.5f);
  EXPECT_EQ(sy, 0.5f);
  EXPECT_FLOAT_EQ(diary->text_x(), 1024 - 60 - 420);
  EXPECT_FLOAT_EQ(diary->text_y(), 420);
  int32_t w = 0, h = 0;
  diary->text().get_size(&w, &h);
  EXPECT_EQ(w, 420);
  EXPECT_EQ(h, 240);
  for (int i = 0; i < 12; ++i) frame();
  frame("break-story-alternative.png");
}

}  // namespace
