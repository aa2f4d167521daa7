// The board's pause levels against a game window made by the real window script ("win_fx"
// named "game_window" with its pause button "game_pause"), real sound instances on a mixer
// pulled by hand, and the pause windows ("win_pause") that hold one level each while open,
// among them the game's own "windows/pause/pause.lua" with its buttons clicked.

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "base/game_frame_time.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/cursor_manager.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/gamestate.h"
#include "core/asset/assetmanager.h"
#include "core/file/fileindex.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"
#include "core/window/screen.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "entities/ent_2d.h"
#include "entities/ent_handler.h"
#include "entities/mouse_state.h"
#include "host/dsound/mixer.h"
#include "persist/pers_io.h"
#include "base/game_sound.h"
#include "support/file_tree.h"
#include "support/game_window_fixture.h"
#include "support/memory_pers_io.h"
#include "support/sound_fixture.h"
#include "support/window_support.h"
#include "ui/game_button.h"
#include "ui/win_base_fx.h"
#include "ui/win_pause.h"

namespace {

using namespace QM50;

// A scene container that hands out its item for dragging.
class shelf : public ent_2d {
 public:
  shelf() {
    set_pos(100, 100);
    set_size(80, 80);
  }
  ent_2d* drag_begin(float, float, float*, float*) override { return &mItem; }
  void drag_leave(ent_2d*, bool accepted, bool) override { mLeaves.push_back(accepted); }
  ent_2d mItem;
  std::vector<bool> mLeaves;
};

class BoardPause : public GameWindowTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    // The board's darkener and loading-screen pictures (a missing one ends the program), the
    // pause screen and its button plates, which give the buttons their size.
    OpenGameWindow({"assets/sounds/fx.ogg", "assets/sounds/music.ogg", "assets/sounds/voice.ogg", "assets/sounds/late.ogg"},
                   {"misc/story/story_hole.png", "misc/story/story_plain.png", "misc/bar/darkener.png",
                    "misc/bar/progress_holder.jpg", "misc/bar/progress_bar.jpg", "windows/pause/pause.lua",
                    "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png"},
                   &cursor);
    script->RegisterWindowType("win_pause", win_pause::ClassId());
    cursor.set_pointer(1);
    cursor.update();

    game = win_base_fx::Cast(Find("game_window"));
    ASSERT_NE(game, nullptr);
    button = Find("game_pause");
    ASSERT_NE(button, nullptr);
    b = std::make_unique<t5_board>();
    b->set_entity_handler(game->entities());
    b->set_pers_io(new memory_pers_io);
    b->init("game", "lv");
    b->states().process_requests();
    b->request_state(kStateGame);
    b->states().process_requests();
  }
  void Pass() {
    wintest::gNow += 20;
    wm->Update();
  }
  void Click(int x, int y) {
    for (int32_t type : {TInputEvent::kMouseMove, TInputEvent::kLeftDown, TInputEvent::kLeftUp})
      wm->HandleEvent(TInputEvent(type, 0, x, y, 0));
    Pass();
  }
  // Loads and plays a looping sound of the group.
  std::unique_ptr<game_sound> play(const char* file, int group) {
    auto s = std::make_unique<game_sound>();
    EXPECT_TRUE(s->load(str(file) + " loop", false, group)) << file;
    s->play();
    return s;
  }
  bool paused(const game_sound& s) { return s.instance() && s.instance()->IsUserPaused(); }
  bool enabled(TWindow* w) { return (w->GetFlags() & TWindow::kEnabled) != 0; }

  tirel_cursor cursor;
  win_base_fx* game = nullptr;
  TWindow* button = nullptr;
};

TEST_F(BoardPause, LevelsNestAndTheLastResumeRestoresExactlyWhatThePauseChanged) {
  ASSERT_EQ(b->game_window(), game);
  ASSERT_EQ(b->pause_button(), button);
  ASSERT_EQ(board::for_window(game), b.get());
  // Sounds of all three groups play; one effect was paused by the game before.
  auto fx = play("sounds/fx.ogg", 0);
  auto music = play("sounds/music.ogg", 1);
  auto voice = play("sounds/voice.ogg", 2);
  auto held = play("sounds/fx.ogg", 0);
  held->pause(true);

  // Each step: a pause (with or without sounds) or a resume, then what must hold.
  struct step {
    const char* what;
    int op;  // 1 pause with sounds, 2 pause without, 0 resume
    int depth;
    bool frozen;  // game window inactive and pause button disabled
    bool sounds_paused;
  } steps[] = {
      {"a resume with nothing paused changes nothing", 0, 0, false, false},
      {"pause with sounds", 1, 1, true, true},
      {"a second level", 2, 2, true, true},
      {"the inner resume keeps everything paused", 0, 1, true, true},
      {"the last resume", 0, 0, false, false},
      {"pause without sounds", 2, 1, true, false},
      {"an inner pause with sounds does not pause them", 1, 2, true, false},
      {"", 0, 1, true, false},
      {"", 0, 0, false, false},
      {"a resume too many", 0, 0, false, false},
  };
  for (const step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.op == 1) b->pause(true);
    if (s.op == 2) b->pause(false);
    if (s.op == 0) b->resume();
    EXPECT_EQ(b->pause_depth(), s.depth);
    EXPECT_EQ(game->is_inactive(), s.frozen);
    EXPECT_EQ(enabled(button), !s.frozen);
    EXPECT_EQ(paused(*fx), s.sounds_paused);
    EXPECT_EQ(paused(*music), s.sounds_paused);
    EXPECT_EQ(paused(*voice), s.sounds_paused);
    EXPECT_TRUE(paused(*held)) << "paused by the game itself, it stays paused";
  }

  // A sound started during the pause plays on, before and after the resume; one stopped
  // during the pause is not brought back.
  b->pause(true);
  auto late = play("sounds/late.ogg", 0);
  music->stop();
  b->resume();
  EXPECT_FALSE(paused(*late));
  EXPECT_FALSE(paused(*fx));
  EXPECT_TRUE(music->instance() == nullptr || music->instance()->IsStopped());
  EXPECT_TRUE(paused(*held));
}

// The fade-out before a scene change (state end) lowers the effects group with the darkener
// (0.5 s) and leaving it gives the group back its own volume; music and the master volume stay.
TEST_F(BoardPause, TheFadeBeforeASceneChangeLowersTheEffectsAndLeavingItRestoresThem) {
  sounds->SetMasterVolume(0.5f);
  sounds->SetGroupVolume(0, 0.8f);
  sounds->SetGroupVolume(1, 0.6f);
  auto fx = play("sounds/fx.ogg", 0);
  set_game_frame_time(0.1f);
  b->request_state(kStateEnd);
  // The group's own share after each frame of 0.1 s.
  for (float share : {0.8f, 0.6f, 0.4f, 0.2f, 0.0f, 0.0f}) {
    SCOPED_TRACE(share);
    b->update();
    ASSERT_EQ(b->states().root_id(), kStateEnd);
    EXPECT_NEAR(sounds->GetVolume(0), 0.5f * 0.8f * share, 1e-4f);
    EXPECT_NEAR(sounds->GetVolume(1), 0.5f * 0.6f, 1e-6f);
    EXPECT_NEAR(sounds->GetVolume(-1), 0.5f, 1e-6f);
  }
  // Cut short or not, leaving end restores the group exactly.
  b->request_state(kStateGame);
  b->update();
  EXPECT_NEAR(sounds->GetVolume(0), 0.5f * 0.8f, 1e-6f);
  b->request_state(kStateEnd);
  b->update();
  EXPECT_NEAR(sounds->GetVolume(0), 0.5f * 0.8f * 0.8f, 1e-4f);
  b->request_state(kStateGame);
  b->update();
  EXPECT_NEAR(sounds->GetVolume(0), 0.5f * 0.8f, 1e-6f);
  set_game_frame_time(0.0f);
}

bool bus_platform_up() { return true; }

TEST_F(BoardPause, WithMetricsThePlayTimersStopForThePauseAndRunAgainAtTheLastResume) {
  TGameState::SetPlatformQuery(&bus_platform_up);
  TGameState* bus = TGameState::Instance();
  ASSERT_NE(bus, nullptr);
  const auto timers = [bus] {
    return std::string(bus->GetState("ScenePlayTime").c_str()) + "," + bus->GetState("SessionPlayTime").c_str();
  };
  b->pause(false);
  b->resume();
  EXPECT_EQ(timers(), ",") << "metrics off: the bus is left alone";
  b->set_metrics(true);
  b->pause(true);
  EXPECT_EQ(timers(), "0,0");
  b->pause(true);
  b->resume();
  EXPECT_EQ(timers(), "0,0");
  b->resume();
  EXPECT_EQ(timers(), "1,1");
  TGameState::DestroyInstance();
  TGameState::SetPlatformQuery(nullptr);
}

TEST_F(BoardPause, AWhilePausedBoardKeepsItsButtonDisabledAndTheLastResumeRestoresThePointer) {
  b->update();
  EXPECT_TRUE(enabled(button));
  cursor.hide(true);
  EXPECT_EQ(cursor.selected_id(), 0);
  b->pause(true);
  // An update while paused (a save running after a leave function) does not enable the button.
  b->update();
  EXPECT_FALSE(enabled(button));
  b->resume();
  EXPECT_TRUE(enabled(button));
  EXPECT_EQ(cursor.selected_id(), 1) << "the pointer remembered before hiding";
}

TEST_F(BoardPause, APauseWindowDropsARunningDragAndNestedWindowsResumeOnlyTheirOwnLevel) {
  shelf scene_shelf;
  drag_controller& drags = game->entities()->get_drag_controller();
  drags.add_container(&scene_shelf);
  mouse_state& m = mouse_state::instance();
  m.move(120, 120);
  m.press(0, 120, 120);
  drags.update();
  m.move(160, 140);
  drags.update();
  ASSERT_TRUE(drags.is_dragging());
  b->request_state(kStateDragging);
  b->states().process_requests();
  ASSERT_EQ(b->states().root_id(), kStateDragging);
  auto fx = play("sounds/fx.ogg", 0);

  Run("PushModal('pause') win_pause{ name = 'lower', x = 0, y = 0, w = 1024, h = 768 }()");
  auto* lower = win_pause::Cast(Find("lower"));
  ASSERT_NE(lower, nullptr);
  EXPECT_TRUE(lower->holds_pause());
  EXPECT_EQ(lower->game_window(), game);
  EXPECT_FALSE(drags.is_dragging());
  EXPECT_EQ(scene_shelf.mLeaves, std::vector<bool>{false}) << "the item went back to its source";
  EXPECT_EQ(b->states().root_id(), kStateGame);
  EXPECT_EQ(b->pause_depth(), 1);
  EXPECT_TRUE(paused(*fx));
  EXPECT_EQ(cursor.selected_id(), 0) << "the game's pointer is hidden";

  Run("PushModal('upper') win_pause{ name = 'upper_window', x = 0, y = 0, w = 1024, h = 768 }()");
  EXPECT_EQ(b->pause_depth(), 2);
  Run("PopModal('upper')");
  Pass();
  EXPECT_EQ(Find("upper_window"), nullptr);
  EXPECT_EQ(b->pause_depth(), 1);
  EXPECT_TRUE(game->is_inactive());
  EXPECT_TRUE(paused(*fx));
  Run("PopModal('pause')");
  Pass();
  EXPECT_EQ(b->pause_depth(), 0);
  EXPECT_FALSE(game->is_inactive());
  EXPECT_FALSE(paused(*fx));
  EXPECT_EQ(cursor.selected_id(), 1);
}

TEST_F(BoardPause, WithoutAGameWindowNothingIsPaused) {
  // A pause window in a program whose game window has another name.
  game->SetName("other");
  Run("PushModal('pause') win_pause{ name = 'alone', x = 0, y = 0, w = 100, h = 100 }()");
  auto* alone = win_pause::Cast(Find("alone"));
  ASSERT_NE(alone, nullptr);
  EXPECT_EQ(alone->game_window(), nullptr);
  EXPECT_FALSE(alone->holds_pause());
  EXPECT_EQ(b->pause_depth(), 0);
  Run("PopModal('pause')");
  Pass();
  EXPECT_EQ(b->pause_depth(), 0);
  // A board that has gone is not reached through its window any more.
  b.reset();
  EXPECT_EQ(board::for_window(game), nullptr);
}

TEST_F(BoardPause, ThePauseScreenResumesAndLeavesThroughTheGameWindowsFunctions) {
  Run("left = {} on_back_to_menu = function() left[#left + 1] = 'menu' end "
      "on_close_game = function() left[#left + 1] = 'quit' end");
  // The game's script waits for messages and runs the buttons' commands, as under the menu.
  Run("return function() while true do WaitForMessage() end end");
  // Each button of the game's pause screen, clicked in its middle.
  const struct {
    int x, y;
    const char* left;
    bool open_after;
  } cases[] = {
      {512, 342, "", false},      // Resume
      {512, 414, "menu", false},  // Main menu: the window closes so the save can run
      {512, 486, "quit", true},   // Save and quit: the program ends after the save
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.y);
    Run("left = {} PushModal('pause') ReadFile('windows/pause/pause.lua')");
    auto* window = win_pause::Cast(Find("pause_window"));
    ASSERT_NE(window, nullptr);
    ASSERT_NE(Find("pause"), nullptr) << "the layer the game window looks for";
    EXPECT_EQ(b->pause_depth(), 1);
    Click(c.x, c.y);
    Pass();
    Run("result = table.concat(left, ',')");
    EXPECT_EQ(std::string(script->GetGlobalString("result").c_str()), c.left);
    EXPECT_EQ(Find("pause_window") != nullptr, c.open_after);
    EXPECT_EQ(b->pause_depth(), c.open_after ? 1 : 0);
    if (c.open_after) {
      Run("PopModal('pause')");
      Pass();
    }
  }
}

}  // namespace
