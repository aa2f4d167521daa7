// The end of the game in the running program, through the game's own callbacks, its real window
// scripts and the offscreen device, played by injected SDL input: a player who chose the hard
// mode plays into the cabin (the scripts see is_hard, the metrics "Challenge"); the game is
// saved, then the Lua function game_over runs its save and the finished sequence: the game
// window goes, the saved game is deleted, effects and voices stop while the music plays on,
// "ks_context" and the time played go to the profile, and the summary shows over the hidden
// credits (game-over-summary.png); its button shows the credits (game-over-credits.png), whose
// button brings the main menu back.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/game_globals.h"
#include "app/game_main.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/gamestate.h"
#include "core/app/platform.h"
#include "core/file/fileindex.h"
#include "core/file/settings.h"
#include "core/render/imagecodec.h"
#include "core/script/script.h"
#include "core/sound/soundinstance.h"
#include "core/sound/soundmanager.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "persist/profiles.h"
#include "persist/score_system.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/text_fit.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;

TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

using namespace demo_points;
// The summary's and the credits' plates.
constexpr int kSummaryX = 512, kSummaryY = 543;
constexpr int kCreditsX = 512, kCreditsY = 663;

enum phase { kEnter, kCabin, kSaving, kOver, kCredits, kSummary, kDone };

struct run_record {
  std::string is_hard, difficulty;
  bool saved_before = false;
  bool game_gone = false;
  std::string top_after;
  bool music_on = false, effects_or_voices_on = true;
  int saved_data = -1, saved_flag = -1, time_played = -1;
  std::string saved_keys = "unread", ks_context;
  std::vector<uint32_t> summary, credits;
  std::vector<std::string> summary_misfits;
  int summary_texts = 0;
  bool credits_hidden = false, summary_shown = false, credits_shown = false, menu_back = false;
} gRun;
TRunChecks gChecks;
TRunSteps<phase> gSteps(kEnter, &gChecks);
TFrameSettle gSettle;
// Into the cabin as a player who chose the hard mode.
TCabinEntry gCabin(gHint);

std::string top_modal() {
  TWindow* top = TPlatform::Instance()->GetWindowManager()->GetTopModal();
  return top ? top->GetName().c_str() : "";
}

std::string Lua(const char* expression) {
  TScript* script = static_cast<TScript*>(game_script());
  script->DoLuaString(str("probe_result = tostring(") + expression + ")");
  return script->GetGlobalString("probe_result").c_str();
}

bool Playing(int group) {
  if (TSoundManager* sounds = TSoundManager::Instance())
    for (const auto& instance : sounds->GetInstances(group))
      if (!instance->IsStopped()) return true;
  return false;
}

uint32_t At(const std::vector<uint32_t>& f, int x, int y) { return f[size_t(y) * kWidth + size_t(x)]; }
// Pixels of the brass rim and plates: red and green well above blue.
int BrassIn(const std::vector<uint32_t>& f, int left, int top, int right, int bottom) {
  int n = 0;
  for (int y = top; y < bottom; ++y)
    for (int x = left; x < right; ++x) {
      const uint32_t c = At(f, x, y);
      const int r = int((c >> 16) & 0xFF), g = int((c >> 8) & 0xFF), b = int(c & 0xFF);
      n += r > b + 0x40 && g > b + 0x20 ? 1 : 0;
    }
  return n;
}

// The seconds on the game's clock: the time played counts them.
uint32_t GameClockMs() {
  const score_system* scores = game_scores();
  return scores && scores->game_clock() ? uint32_t(scores->game_clock()->GetTime()) : 0u;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  win_game* w = cast_window<win_game>(find_window("game_window"));
  t5_board* b = w ? w->board() : nullptr;
  profiles* store = game_profiles();
  switch (gSteps.Now()) {
    case kEnter:
      if (gCabin.Step(gSteps)) gSteps.Next(kCabin);
      break;
    case kCabin:
      // Long enough in play for the time played to count a second.
      if (!gSteps.Until(GameClockMs() >= 1500, 6000, "the game's clock did not count the time played")) break;
      gRun.is_hard = Lua("is_hard()");
      if (TGameState* bus = TGameState::Instance()) gRun.difficulty = bus->GetState("DifficultyMode").c_str();
      TPlatform::SetSetting("ks_context", "deck-test");
      b->save_now();
      gSteps.Next(kSaving);
      break;
    case kSaving:
      if (!b || b->persistence().is_saving()) break;
      gRun.saved_before = b->persistence().has_saved_data();
      static_cast<TScript*>(game_script())->DoLuaString("game_over()");
      gSteps.Next(kOver);
      break;
    case kOver:
      if (!gSteps.Until(find_window("summary_window") != nullptr, 3000, "game_over showed no summary")) break;
      if (gRun.top_after.empty()) {
        // What the finished sequence left as the summary comes up.
        gRun.game_gone = find_window("game_window") == nullptr;
        gRun.top_after = top_modal();
        TWindow* credits = find_window("credits");
        gRun.credits_hidden = credits && (credits->GetFlags() & TWindow::kVisible) == 0;
        gRun.music_on = Playing(1);
        gRun.effects_or_voices_on = Playing(0) || Playing(2);
        if (store) {
          gRun.saved_data = store->get_user_int("game_saved_data", -1);
          gRun.saved_flag = store->get_user_int("game_pers_saved_game", -1);
          gRun.saved_keys = store->get_user_str("game_pers_io_data_saved", str()).c_str();
          gRun.time_played = store->get_user_int("time_played", -1);
          gRun.ks_context = store->get_user_str("ks_context", str()).c_str();
        }
      }
      // Read once the summary takes clicks and has settled.
      gSettle.Box(302, 110, 722, 580);
      if (!gSteps.UntilSettled(gSettle, Ready("summary_window"), 3000, "the summary did not settle")) break;
      gRun.summary_shown = top_modal() == "summary";
      gRun.summary_misfits = text_fit::TextsOutsideTheirBoxes(find_window("summary_window"), &gRun.summary_texts);
      gRun.summary = gSettle.Frame();
      Click(kSummaryX, kSummaryY);
      gSteps.Next(kSummary);
      break;
    case kSummary: {
      // The credits again, their plate settled (the credits themselves may scroll on).
      TWindow* credits = find_window("credits");
      const bool shown = !find_window("summary_window") && top_modal() == "credits" && credits &&
                         (credits->GetFlags() & TWindow::kVisible) != 0;
      gSettle.Box(382, 640, 642, 686);
      if (!gSteps.UntilSettled(gSettle, shown, 3000, "the summary's button did not show the credits")) break;
      gRun.credits_shown = true;
      gRun.credits = gSettle.Frame();
      Click(kCreditsX, kCreditsY);
      gSteps.Next(kCredits);
      break;
    }
    case kCredits:
      if (!gSteps.Until(!find_window("credits_window") && find_window("menu_window") != nullptr, 3000,
                        "the credits' button did not bring the menu back"))
        break;
      gRun.menu_back = true;
      gSteps.Finish(kDone);
      break;
    default:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 40000); }

void RunAndCheck() {
  // A new player each run: the cabin's first-visit hint shows once per player.
  use_fresh_data_folder();
  gCabin.BeforePlay([] {
    if (profiles* store = game_profiles()) store->set_user_int("diff_hard", 1);
  });
  const int code = RunGameProgram("game-over-test", game_init_callback, Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gRun.is_hard == "true", "the scripts see the hard mode");
  check(gRun.difficulty == "Challenge", "the metrics say Challenge");
  check(gRun.game_gone, "the game window is gone");
  check(gRun.top_after == "summary" && gRun.credits_hidden, "the summary shows over the hidden credits");
  check(gRun.music_on, "the music plays on");
  check(!gRun.effects_or_voices_on, "effects and voices stop");
  check(gRun.saved_data == 0 && gRun.saved_flag == 0 && gRun.saved_keys.empty(), "no saved game remains");
  check(gRun.time_played >= 1, "the time played is kept");
  check(gRun.ks_context == "deck-test", "the context goes to the profile");
  check(SaveFrame(gRun.summary, "game-over-summary.png"), "the summary frame is saved");
  check(SaveFrame(gRun.credits, "game-over-credits.png"), "the credits frame is saved");
  if (!gRun.summary.empty()) check(BrassIn(gRun.summary, 302, 110, 722, 510) > 20000, "the summary's brass board shows");
  if (!gRun.credits.empty()) check(BrassIn(gRun.credits, 382, 640, 642, 686) > 4000, "the credits' plate shows");
  check(gRun.summary_shown, "the summary is on top");
  for (const std::string& bad : gRun.summary_misfits) std::fprintf(stderr, "summary text outside its box: %s\n", bad.c_str());
  check(gRun.summary_texts > 5 && gRun.summary_misfits.empty(), "every text of the summary fits its box");
  check(gRun.credits_shown, "the summary's button shows the credits again");
  check(gRun.menu_back, "the credits' button brings the menu back");
  std::fprintf(stderr, "code %d, hard %s, difficulty %s, saved before %d, top %s, data %d flag %d keys '%s', fails %d\n",
               code, gRun.is_hard.c_str(), gRun.difficulty.c_str(), gRun.saved_before, gRun.top_after.c_str(),
               gRun.saved_data, gRun.saved_flag, gRun.saved_keys.c_str(), check.Fails());
  check.Exit();
}

TEST(GameOverRun, TheFinishedGameShowsTheSummaryOverTheCreditsAndLeavesNoSave) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
