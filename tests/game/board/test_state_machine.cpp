// The state manager's transitions as a table of cases, and the six game states through a
// recording board: the scene-change fade protocol, breaks and dragging.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board/game_states.h"
#include "board/state.h"
#include "board/state_board.h"

using QM50::str;

namespace {

using events = std::vector<std::string>;

class rec_manager : public state_manager {
 public:
  // Logged before the base class runs, so this entry comes ahead of anything the state's own enter
  // may cause.
  void enter_state(state* s) override {
    log.push_back(std::string("enter ") + s->name().c_str());
    state_manager::enter_state(s);
  }
  void leave_state(state* s) override {
    log.push_back(std::string("leave ") + s->name().c_str());
    state_manager::leave_state(s);
  }
  events log;
};

// A state that may queue one request from its enter or its update.
class scripted_state : public state {
 public:
  // The request works once: on_enter goes back to -1, so entering the state again does not ask for
  // another change. Tests set the id just before the step they want to examine.
  void enter() override {
    if (on_enter >= 0) manager()->request_change(-1, on_enter, false, 0);
    on_enter = -1;
  }
  // Counts the call before queuing, so updates includes the frame that made the request.
  void update() override {
    ++updates;
    if (on_update >= 0) manager()->request_change(-1, on_update, false, 0);
    on_update = -1;
  }
  int on_enter = -1;
  int on_update = -1;
  int updates = 0;
};

struct request_case {
  const char* what;
  int start;  // root id before the case, -1 none
  // A parent of -1 addresses the root and -2 the deepest active state. An id of -1 asks for no
  // state at all.
  std::vector<std::vector<int>> requests;  // {parent, id, push}
  events expected;
  int root;  // root id after processing
};

TEST(StateManager, TransitionsTable) {
  // With two requests both are carried out in order, not just the last: from game, {end, start}
  // enters and leaves end on the way. In the child case break is put under game first, and the
  // root change then leaves the parent before the child.
  const request_case cases[] = {
      {"board init", -1, {{-1, 0, 0}}, {"enter menu"}, 0},
      {"end then start in one frame", 1, {{-1, 2, 0}, {-1, 3, 0}},
       {"leave game", "enter end", "leave end", "enter start"}, 3},
      {"game while in game", 1, {{-1, 1, 0}}, {}, 1},
      {"none", 1, {{-1, -1, 0}}, {"leave game"}, -1},
      {"a child under the deepest state, then a root change leaves the chain", 1, {{-2, 4, 0}, {-1, 2, 0}},
       {"enter break", "leave game", "leave break", "enter end"}, 2},
      {"push keeps the old chain without leaving it", 1, {{-1, 5, 1}}, {"enter dragging"}, 5},
  };
  for (const request_case& c : cases) {
    // A fresh manager for each case keeps the active state and history of one from affecting the
    // next.
    rec_manager m;
    const char* names[] = {"menu", "game", "end", "start", "break", "dragging"};
    for (int i = 0; i < 6; ++i) m.add_state(new scripted_state, names[i], i);
    if (c.start >= 0) {
      m.request_change(-1, c.start, false, 0);
      m.process_requests();
    }
    // Drops the "enter" entry of the starting state, so the comparison covers only the case's own
    // requests.
    m.log.clear();
    for (const auto& r : c.requests) m.request_change(r[0], r[1], r[2] != 0, 7);
    m.process_requests();
    EXPECT_EQ(m.log, c.expected) << c.what;
    EXPECT_EQ(m.root_id(), c.root) << c.what;
    // This is the last id asked for, whether or not anything changed: it is 1 for game while in
    // game and -1 for none.
    EXPECT_EQ(m.requested_id(), c.requests.back()[1]) << c.what;
  }
}

TEST(StateManager, RequestsFromEnterApplyAtOnceFromUpdateNextFrame) {
  rec_manager m;
  auto* menu = new scripted_state;
  auto* game = new scripted_state;
  m.add_state(menu, "menu", 0);
  m.add_state(game, "game", 1);
  menu->on_enter = 1;
  m.request_change(-1, 0, false, 0);
  // One update first processes requests and then updates the active state. Menu's enter queues
  // game, the same pass picks that up, and so game gets the single update and menu gets none.
  m.update();
  EXPECT_EQ(m.log, (events{"enter menu", "leave menu", "enter game"})) << "same processing pass";
  EXPECT_EQ(game->updates, 1);
  EXPECT_EQ(menu->updates, 0);
  // Game queues menu during its second update, after processing is over for that frame. The
  // following call switches first and then updates menu, so game stays at 2 and menu reaches 1.
  game->on_update = 0;
  m.update();
  EXPECT_EQ(m.root_id(), 1) << "a request made during update waits for the next frame";
  m.update();
  EXPECT_EQ(m.root_id(), 0);
  EXPECT_EQ(game->updates, 2);
  EXPECT_EQ(menu->updates, 1);
  // The value is set by every request naming the state, also when nothing changes.
  m.request_change(-1, 0, false, 42);
  m.process_requests();
  EXPECT_EQ(menu->value(), 42);
}

TEST(StateManager, PopHistoryResumesWithoutEntering) {
  rec_manager m;
  m.add_state(new scripted_state, "game", 1);
  m.add_state(new scripted_state, "dragging", 5);
  m.request_change(-1, 1, false, 0);
  // The push puts the game chain into the history. Both requests are handled in one processing
  // pass, with game as the root when the push is reached.
  m.request_change(-1, 5, true, 0);
  m.process_requests();
  m.log.clear();
  m.pop_history();
  m.process_requests();
  // The missing "enter game" is the point of the test: a state resumed from history is active
  // again without its enter being run.
  EXPECT_EQ(m.log, (events{"leave dragging"}));
  EXPECT_EQ(m.root_id(), 1);
  m.pop_history();  // nothing saved any more
  m.process_requests();
  EXPECT_EQ(m.root_id(), 1);
}

// Records the hooks the states call and plays a fade darkener and a music player.
class rec_board : public state_board {
 public:
  void set_game_running(bool r) override { running = r; }
  // std::to_string prints six decimals, so the tests expect text such as "1.000000 0.500000".
  void fade_set(float alpha, float time) override { log.push_back("fade_set " + std::to_string(alpha) + " " + std::to_string(time)); }
  // No time passes in this board. Both flags stay set until a test clears them: fading to say the
  // screen is fully dark, shown to say the darkener is gone.
  void fade_show() override {
    shown = true;
    fading = true;
    log.push_back("fade_show");
  }
  // Leaves shown as it is, so the start state can be seen waiting until the test ends the fade-in
  // itself.
  void fade_hide() override {
    shown_after_fade = false;
    log.push_back("fade_hide");
  }
  bool fade_shown() const override { return shown; }
  bool fade_fading() const override { return fading; }
  float fade_time() const override { return 0.5f; }
  void fade_reset_defaults() override { log.push_back("fade_reset"); }
  void hide_description() override { log.push_back("hide_description"); }
  // A counter rather than a flag, so a block that is not given back, or is given back twice, shows
  // up as a number other than the expected one.
  void block_clicks(bool block) override { blocked += block ? 1 : -1; }
  void set_pointer(int p) override { pointer = p; }
  // Returns the fixed 0.8 whatever was set last, so the original volume stays the base of the fade
  // steps: 0.8 x 0.8 = 0.64, then 0.8 x 0.6 = 0.48.
  float sound_group_volume(int) const override { return volume0_set; }
  // Changes to groups other than 0 are dropped.
  void set_sound_group_volume(int group, float v) override {
    if (group == 0) volume0 = v;
  }
  // A constant frame makes the volume steps exact: at a rate of 2 each update takes off 0.1 x 2 =
  // 0.2 of the full scale.
  float frame_time() const override { return 0.1f; }
  bool pending_scene_loaded() const override { return false; }
  bool pending_change_unloads() const override { return true; }
  void perform_scene_change() override { log.push_back("perform_change"); }
  void start_scene_change() override { log.push_back("start_change"); }
  void stop_scene_sounds() override { log.push_back("stop_scene_sounds"); }
  void stop_music() override { log.push_back("stop_music"); }
  bool music_playing() const override { return music; }
  void pause_music() override { log.push_back("pause_music"); }
  void resume_music() override { log.push_back("resume_music"); }
  void set_in_break(bool b) override { in_break = b; }
  bool break_object_pauses_music(const str& name) const override { return name == str("story"); }
  // Taking the click uses it up, so a test has to set right_click again for another one. The
  // coordinates are written only when the result is true, and come back in the "drop 10,20" entry.
  bool take_right_click(float* x, float* y) override {
    if (!right_click) return false;
    right_click = false;
    *x = 10;
    *y = 20;
    return true;
  }
  bool left_button_down() const override { return left_down; }
  void drop_held_item(float x, float y) override { log.push_back("drop " + std::to_string(int(x)) + "," + std::to_string(int(y))); }
  void cancel_drag() override { log.push_back("cancel_drag"); }
  void restore_held_item() override { log.push_back("restore_item"); }

  events log;
  bool running = false, shown = false, fading = false, shown_after_fade = true, music = true, in_break = false;
  bool right_click = false, left_down = false;
  int blocked = 0, pointer = 0;
  float volume0_set = 0.8f, volume0 = 0.8f;
};

class GameStates : public ::testing::Test {
 protected:
  // Each test begins in the game state with "enter game" already in the manager's log, so a test
  // that compares that log clears it first. Entering game this way adds nothing to the board's
  // log, and some tests rely on that by not clearing it.
  void SetUp() override {
    add_game_states(m, &board);
    m.request_change(-1, kStateGame, false, 0);
    m.update();
  }
  rec_manager m;
  rec_board board;
};

TEST_F(GameStates, SceneChangeFadesOutChangesAndFadesIn) {
  EXPECT_TRUE(board.running);
  m.log.clear();
  m.request_change(-1, kStateEnd, false, 0);
  // Enters end and also updates it once, which is why the volume is already one step down.
  m.update();
  EXPECT_FALSE(board.running);
  EXPECT_EQ(board.log, (events{"fade_set 1.000000 0.500000", "fade_show", "hide_description", "stop_music"}));
  EXPECT_EQ(board.blocked, 1);
  EXPECT_EQ(board.pointer, 1);
  EXPECT_NEAR(board.volume0, 0.8f * 0.8f, 1e-5) << "lowered by frame time x rate (0.1 x 2)";
  m.update();
  EXPECT_NEAR(board.volume0, 0.8f * 0.6f, 1e-5);
  board.log.clear();
  board.fading = false;  // fully dark
  // End sees the finished fade, performs the change and asks for start during its update, so the
  // switch itself comes with the next call.
  m.update();
  EXPECT_EQ(board.log, (events{"perform_change"}));
  m.update();
  EXPECT_EQ(m.root_id(), kStateStart);
  EXPECT_EQ(board.log, (events{"perform_change", "fade_hide", "stop_scene_sounds", "start_change", "fade_hide"}));
  EXPECT_FLOAT_EQ(board.volume0, 0.8f) << "leaving end restores the volume";
  // The counter stays at 1 across the switch because one block is released and another taken.
  EXPECT_EQ(board.blocked, 1) << "start blocks clicks while end gave its block back";
  m.update();
  EXPECT_EQ(m.root_id(), kStateStart) << "the darkener is still shown";
  board.shown = false;
  // The first of these updates notices that the darkener is gone and queues game; the second one
  // makes the change.
  m.update();
  m.update();
  EXPECT_EQ(m.root_id(), kStateGame);
  EXPECT_EQ(board.blocked, 0);
  EXPECT_TRUE(board.running);
  EXPECT_EQ(board.log.back(), "fade_reset");
  EXPECT_EQ(m.log, (events{"leave game", "enter end", "leave end", "enter start", "leave start", "enter game"}));
}

TEST_F(GameStates, LeavingEndRestoresTheVolumeWhenTheFadeIsCutShort) {
  m.request_change(-1, kStateEnd, false, 0);
  m.update();
  m.update();
  // Makes sure the volume really was lowered, as the check for 0.8 below would otherwise pass
  // without any restoring.
  EXPECT_LT(board.volume0, 0.8f);
  m.request_change(-1, kStateGame, false, 0);
  m.update();
  EXPECT_FLOAT_EQ(board.volume0, 0.8f);
  EXPECT_EQ(board.blocked, 0);
}

TEST_F(GameStates, BreakPausesTheMusicOnlyForObjectsThatAskForIt) {
  const struct {
    const char* object;
    bool music;
    events expected;
  } cases[] = {
      {"story", true, {"hide_description", "pause_music", "resume_music", "hide_description"}},
      {"story", false, {"hide_description", "hide_description"}},
      {"note", true, {"hide_description", "hide_description"}},
      {"", true, {"hide_description", "hide_description"}},
  };
  for (const auto& c : cases) {
    // The board and manager are shared by the cases. Each one ends back in game, so clearing the
    // log is enough to start the next.
    board.log.clear();
    board.music = c.music;
    // The name has to be set before the break is entered, because it decides there whether the
    // music pauses. The cast relies on add_game_states() having registered a break_state under
    // this id.
    static_cast<break_state*>(m.get_state(kStateBreak))->set_object_name(c.object);
    m.request_change(-1, kStateBreak, false, 0);
    m.update();
    EXPECT_TRUE(board.in_break) << c.object;
    // Resuming must therefore depend on whether this break paused the music, not on whether music
    // is playing now. In the second case nothing was paused, so nothing is resumed.
    board.music = false;  // paused now
    m.request_change(-1, kStateGame, false, 0);
    m.update();
    EXPECT_FALSE(board.in_break);
    EXPECT_EQ(board.log, c.expected) << c.object << c.music;
  }
}

TEST_F(GameStates, RightClickWhileDraggingGivesTheItemBack) {
  m.request_change(-1, kStateDragging, false, 0);
  m.update();
  EXPECT_EQ(board.pointer, 6);
  board.left_down = true;
  board.right_click = true;
  m.update();
  EXPECT_EQ(m.root_id(), kStateDragging) << "the left button is still held";
  board.left_down = false;
  // Set again so that this step does not depend on whether the click was used up while the left
  // button was down. The log below holds a single drop, which shows that the earlier click gave
  // none.
  board.right_click = true;
  // This update drops the item and queues game; the next one leaves dragging.
  m.update();
  m.update();
  EXPECT_EQ(m.root_id(), kStateGame);
  EXPECT_EQ(board.log, (events{"drop 10,20", "cancel_drag", "restore_item"}));
  EXPECT_EQ(board.pointer, 1);
}

}  // namespace
