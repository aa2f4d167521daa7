// The game's own board rules on a game window made by the real window script, real sound
// instances on a mixer pulled by hand and the game's real credits and summary scripts: leaving
// a game stops every sound group while finishing it keeps the music; the finished sequence
// deletes the saved game, closes the game layer and shows the credits, then the summary; the
// difficulty reaches the metrics only with metrics on; the diary's Lua functions glow once per
// area and do not outlive the game or the board.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <lua.hpp>

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/game_globals.h"
#include "base/game_script.h"
#include "base/path_helper.h"
#include "board/cursor_manager.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/asset/assetmanager.h"
#include "core/file/fileindex.h"
#include "core/sound/sounddatasource.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"
#include "core/window/screen.h"
#include "core/window/windowmanager.h"
#include "core/window/windowscript.h"
#include "entities/mouse_state.h"
#include "host/dsound/mixer.h"
#include "persist/diary_progress.h"
#include "persist/pers_io.h"
#include "persist/profiles.h"
#include "base/game_sound.h"
#include "sound/music_manager.h"
#include "support/file_tree.h"
#include "support/game_window_fixture.h"
#include "support/memory_pers_io.h"
#include "support/sound_fixture.h"
#include "support/window_support.h"
#include "ui/game_button.h"
#include "ui/win_base_fx.h"
#include "ui/win_credits.h"
#include "ui/win_summary.h"

namespace {

using namespace QM50;

// Saved tables in memory; clear_all is what deleting the saved game does to them.
bool bus_up() { return true; }

// The game's pointer, counting its updates.
class counting_cursor : public tirel_cursor {
 public:
  void update() override {
    ++updates;
    tirel_cursor::update();
  }
  int updates = 0;
};

class T5Board : public GameWindowTest {
 protected:
  void SetUp() override {
    FileTreeTest::SetUp();
    TGameState::SetPlatformQuery(&bus_up);
    // The board's darkener and loading-screen pictures, and the credits and summary with theirs.
    OpenGameWindow({"assets/sounds/fx.ogg", "assets/sounds/music.ogg", "assets/sounds/voice.ogg"},
                   {"misc/story/story_hole.png", "misc/story/story_plain.png", "misc/bar/darkener.png",
                    "misc/bar/progress_holder.jpg", "misc/bar/progress_bar.jpg", "windows/credits/credits.lua",
                    "windows/summary/summary.lua", "windows/menu/menu_sky.jpg", "windows/menu/logo.png",
                    "windows/title/title.jpg", "windows/pause/veil.png", "windows/pause/panel.png",
                    "windows/menu/button.png", "windows/menu/button_over.png", "windows/menu/button_down.png",
                    "windows/credits/credits.txt"},
                   &cursor);
    script->RegisterWindowType("win_credits", win_credits::ClassId());
    script->RegisterWindowType("win_summary", win_summary::ClassId());
    ASSERT_NE(Find("game_window"), nullptr);
  }
  void ReleaseGlobals() override {
    TGameState::DestroyInstance();
    TGameState::SetPlatformQuery(nullptr);
    TPlatform::SetSetting("ks_context", str());
  }
  void StartBoard(bool metrics) {
    b = std::make_unique<t5_board>();
    b->set_metrics(metrics);
    b->set_entity_handler(win_base_fx::Cast(Find("game_window"))->entities());
    b->set_pers_io(new memory_pers_io(&saved, true));
    b->init("game", "lv");
    b->states().process_requests();
    b->request_state(kStateGame);
    b->states().process_requests();
  }
  std::string Eval(const std::string& expression) {
    Run("probe_result = tostring(" + expression + ")");
    return script->GetGlobalString("probe_result").c_str();
  }
  std::string TopModal() { return wm->GetTopModal() ? wm->GetTopModal()->GetName().c_str() : ""; }
  // Loads and plays a looping sound of the group.
  std::unique_ptr<game_sound> play(const char* file, int group) {
    auto s = std::make_unique<game_sound>();
    EXPECT_TRUE(s->load(str(file) + " loop", false, group)) << file;
    s->play();
    return s;
  }
  static bool playing(const game_sound& s) { return s.instance() && !s.instance()->IsStopped(); }
  // Two frames: a closed layer is deleted in the first, its close message handled in the next.
  void Pass() {
    for (int i = 0; i < 2; ++i) {
      wintest::gNow += 20;
      wm->Update();
    }
  }
  // The steps of a save job, as the board's updates poll them.
  void FinishJob() {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (b->persistence().is_saving() && std::chrono::steady_clock::now() < give_up) {
      b->update();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  std::map<std::string, std::string> saved;
  counting_cursor cursor;
};

TEST_F(T5Board, LeavingStopsEverySoundGroupButFinishingKeepsTheMusic) {
  // Each way out of a game, and which of the effects, music and voice still play after it.
  struct way {
    const char* what;
    bool finish;
    bool fx, music, voice;
  };
  for (const way& w : {way{"quit to the menu", false, false, false, false}, way{"game finished", true, false, true, false}}) {
    SCOPED_TRACE(w.what);
    if (!Find("game_window"))
      Run("PushModal('game') win_fx{ name = 'game_window', x = 0, y = 0, w = 1024, h = 768 }()");
    StartBoard(true);
    auto fx = play("sounds/fx.ogg", 0);
    auto music = play("sounds/music.ogg", 1);
    auto voice = play("sounds/voice.ogg", 2);
    ASSERT_TRUE(playing(*fx) && playing(*music) && playing(*voice));
    if (w.finish) {
      b->run_game_over_job();
      FinishJob();
    } else {
      b->leave_to_menu();
    }
    EXPECT_EQ(b->game_finished(), w.finish);
    EXPECT_EQ(playing(*fx), w.fx);
    EXPECT_EQ(playing(*music), w.music);
    EXPECT_EQ(playing(*voice), w.voice);
    fx.reset();
    music.reset();
    voice.reset();
    b.reset();
    while (wm->GetModalCount() > 1) wm->PopTopModal();
    wm->Update();
  }
}

TEST_F(T5Board, GameOverDeletesTheSavedGameClosesTheGameAndShowsTheSummaryOverTheCredits) {
  // The window script waits for messages and runs commands, as under the menu.
  Run("return function() while true do WaitForMessage() end end");
  StartBoard(true);
  saved["game_spec"] = "spec = { 'airship1' }";
  TPlatform::SetSetting("ks_context", "deck");
  Run("enable_chapter('airship')");
  b->run_game_over_job();
  // Nothing happens before the save has ended; a second call meanwhile is refused.
  EXPECT_FALSE(b->game_finished());
  EXPECT_NE(Find("game_window"), nullptr);
  b->run_game_over_job();
  FinishJob();
  EXPECT_TRUE(b->game_finished());
  EXPECT_TRUE(saved.empty());
  EXPECT_FALSE(b->persistence().has_saved_data());
  EXPECT_EQ(Find("game_window"), nullptr);
  EXPECT_EQ(std::string(TPlatform::GetSetting("ks_context", "unset").c_str()), "");
  // The diary's functions went with the game.
  EXPECT_EQ(Eval("type(enable_chapter)") + Eval("type(diary_effect)"), "nilnil");
  // The game window goes with its board, as the game window deletes its own.
  b.reset();
  // The summary over the hidden credits; once closed, the credits again; once closed, nothing
  // more.
  EXPECT_EQ(TopModal(), "summary");
  ASSERT_NE(Find("credits"), nullptr);
  EXPECT_EQ(Find("credits")->GetFlags() & TWindow::kVisible, 0u);
  Run("PopModal('summary')");
  Pass();
  EXPECT_EQ(TopModal(), "credits");
  EXPECT_EQ(Find("summary_window"), nullptr);
  EXPECT_NE(Find("credits")->GetFlags() & TWindow::kVisible, 0u);
  Run("PopModal('credits')");
  Pass();
  EXPECT_EQ(Find("credits_window"), nullptr);
  EXPECT_EQ(wm->GetModalCount(), 1);
}

TEST_F(T5Board, DifficultyReachesTheMetricsOnlyWithMetricsOn) {
  for (bool metrics : {false, true}) {
    SCOPED_TRACE(metrics ? "metrics on" : "metrics off");
    TGameState::Instance()->SetState("DifficultyMode", "");
    StartBoard(metrics);
    EXPECT_EQ(std::string(TGameState::Instance()->GetState("DifficultyMode").c_str()), metrics ? "Casual" : "");
    EXPECT_EQ(Eval("is_hard()"), "false");
    b.reset();
  }
}

// Hard mode is the profile value "diff_hard" equal to 1; any other value is the casual game.
TEST_F(T5Board, HardModeOnlyWhenTheProfileSaysOne) {
  profiles store;
  ASSERT_TRUE(store.init(true));
  store.add_user("Ann");
  set_game_profiles(&store);
  for (const auto& [value, hard] : {std::pair{0, "false"}, std::pair{1, "true"}, std::pair{2, "false"},
                                     std::pair{-1, "false"}}) {
    SCOPED_TRACE(value);
    store.set_user_int("diff_hard", value);
    StartBoard(false);
    EXPECT_EQ(Eval("is_hard()"), hard);
    b.reset();
  }
  set_game_profiles(nullptr);
}

TEST_F(T5Board, AChapterMakesTheDiaryGlowOnceAndTheFunctionsDoNotOutliveTheBoard) {
  Run("areas = { ship = {0, 0, '', '', chapters = {'airship'}}, port = {0, 0, '', '', chapters = {'village'}} }"
      " chapters = { airship = {}, village = {}, harbour = {} }");
  diary_progress diary;
  diary.init();
  StartBoard(false);
  Run("enable_chapter('airship')");
  EXPECT_EQ(b->diary_notices(), 1);
  EXPECT_TRUE(diary.has_chapter("airship"));
  EXPECT_STREQ(diary.current_area().c_str(), "ship");
  // The same chapter again does not glow (it is current again); another does; the note
  // objects' call always does.
  Run("enable_chapter('airship')");
  EXPECT_EQ(b->diary_notices(), 1);
  Run("enable_chapter('village') diary_effect()");
  EXPECT_EQ(b->diary_notices(), 3);
  EXPECT_STREQ(diary.current_chapter().c_str(), "village");
  // Without a diary button the board has no point for notes to fly to.
  float x = -1.0f, y = -1.0f;
  EXPECT_FALSE(b->diary_button_pos(&x, &y));
  EXPECT_FLOAT_EQ(x, -1.0f);
  b.reset();
  EXPECT_EQ(Eval("type(enable_chapter)") + Eval("type(diary_effect)"), "nilnil");
  // Another board's functions are left alone by the first one's end.
  StartBoard(false);
  auto first = std::move(b);
  StartBoard(false);
  first.reset();
  Run("enable_chapter('harbour')");
  EXPECT_EQ(b->diary_notices(), 1);
  EXPECT_TRUE(diary.has_chapter("harbour"));
  b.reset();
}

}  // namespace

namespace {

TEST_F(T5Board, EachUpdateOfTheBoardUpdatesThePointer) {
  StartBoard(false);
  const int before = cursor.updates;
  for (int i = 0; i < 3; ++i) b->update();
  EXPECT_EQ(cursor.updates, before + 3);
}

}  // namespace

namespace {

// The states' sound hooks on the game's board: a scene change that unloads the game for a scene
// not loaded stops the music as the fade starts, and the end of the fade stops the scenes'
// sounds.
TEST_F(T5Board, TheSceneChangeStopsTheMusicAndTheScenesSounds) {
  auto music = std::make_unique<music_manager>();
  set_game_music(music.get());
  struct music_gone {
    std::unique_ptr<t5_board>& board;
    ~music_gone() {
      board.reset();
      set_game_music(nullptr);
    }
  } gone{b};
  StartBoard(false);
  Run("conf = { { load = 'sounds/music.ogg' } }");
  lua_getglobal(script->GetState(), "conf");
  const int32_t id = game_music()->load_program_conf(script->GetState(), -1);
  lua_pop(script->GetState(), 1);
  game_music()->select_context(id);
  game_music()->music_play(0, true);
  ASSERT_TRUE(b->music_playing());
  auto fx = play("sounds/fx.ogg", 0);
  b->list_sound(nullptr, fx.get());
  ASSERT_TRUE(playing(*fx));

  b->request_scene_change("nowhere", true, false, false);
  b->states().process_requests();
  ASSERT_EQ(b->states().root_id(), kStateEnd);
  EXPECT_FALSE(b->music_playing()) << "the music stops with the fade";
  EXPECT_TRUE(playing(*fx)) << "the scene's sounds play on under the fade";
  b->request_state(kStateGame);
  b->states().process_requests();
  EXPECT_FALSE(playing(*fx)) << "stopped when the fade ends";
  fx.reset();
}

}  // namespace
