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

#include <chrono>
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
#include "support/demo_points.h"
#include "support/game_frame.h"
#include "support/game_run.h"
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

enum phase { kMenu, kLoading, kCabin, kSaving, kOver, kCredits, kSummary, kDone };

struct run_record {
  phase at = kMenu;
  int wait = 0;
  std::chrono::steady_clock::time_point start, cabin_at;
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
  int frames = 0;
} gRun;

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

bool SaveFrame(const std::vector<uint32_t>& px, const char* name) {
  return SaveGameFrame(px, kWidth, kHeight, name);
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

bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  gRun.start = std::chrono::steady_clock::now();
  return ok;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  win_game* w = cast_window<win_game>(find_window("game_window"));
  t5_board* b = w ? w->board() : nullptr;
  profiles* store = game_profiles();
  switch (gRun.at) {
    case kMenu:
      if (find_window("menu_window") && std::chrono::steady_clock::now() - gRun.start > std::chrono::seconds(1)) {
        if (store) store->set_user_int("diff_hard", 1);
        Click(kPlayX, kPlayY);
        gRun.at = kLoading;
      }
      break;
    case kLoading:
      if (b && b->current_scene_name() == "airship1" && b->states().root_id() == kStateGame) {
        gRun.cabin_at = std::chrono::steady_clock::now();
        gRun.at = kCabin;
      }
      break;
    case kCabin:
      if (find_window("req_tutorial_window")) gRun.cabin_at = std::chrono::steady_clock::now();
      // Long enough in play for the time played to count a second.
      if (std::chrono::steady_clock::now() - gRun.cabin_at < std::chrono::milliseconds(1500)) break;
      gRun.is_hard = Lua("is_hard()");
      if (TGameState* bus = TGameState::Instance()) gRun.difficulty = bus->GetState("DifficultyMode").c_str();
      TPlatform::SetSetting("ks_context", "deck-test");
      b->save_now();
      gRun.at = kSaving;
      break;
    case kSaving:
      if (!b || b->persistence().is_saving()) break;
      gRun.saved_before = b->persistence().has_saved_data();
      static_cast<TScript*>(game_script())->DoLuaString("game_over()");
      gRun.at = kOver;
      break;
    case kOver:
      if (!find_window("summary_window")) break;
      if (gRun.wait++ == 0) {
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
      if (gRun.wait < 30) break;
      gRun.wait = 0;
      gRun.summary_shown = top_modal() == "summary";
      gRun.summary_misfits = text_fit::TextsOutsideTheirBoxes(find_window("summary_window"), &gRun.summary_texts);
      gRun.summary = ReadFrame();
      Click(kSummaryX, kSummaryY);
      gRun.at = kSummary;
      break;
    case kSummary:
      if (++gRun.wait < 30) break;
      gRun.wait = 0;
      {
        TWindow* credits = find_window("credits");
        gRun.credits_shown = !find_window("summary_window") && top_modal() == "credits" && credits &&
                             (credits->GetFlags() & TWindow::kVisible) != 0;
      }
      gRun.credits = ReadFrame();
      Click(kCreditsX, kCreditsY);
      gRun.at = kCredits;
      break;
    case kCredits:
      if (++gRun.wait < 30) break;
      gRun.menu_back = !find_window("credits_window") && find_window("menu_window") != nullptr;
      gRun.at = kDone;
      TPlatform::Instance()->Quit(0);
      break;
    default:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gRun.frames, 6000); }

void RunAndCheck() {
  const int code = RunGameProgram("game-over-test", Init, Draw, Update);
  TRunChecks check;
  check(code == 0 && gRun.at == kDone, "the run ends with code 0");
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
