// The running game's players and options windows and the cabin's tooltip, played by injected SDL
// input through the program's own callbacks, window scripts and the offscreen device: from the
// main menu "Players" opens the players window; "New player" asks for a name in a requester
// whose name line ticks as it is typed, Enter takes it and the new player is current; "Rename"
// gives the name back to edit, and Backspace, typing and Enter rename the player
// (run-widgets-users.png); "Back" closes the window and the menu greets the renamed player.
// "Options" opens the options window: a drag of the music slider changes the music group's
// volume at once, the sound-off box silences everything and brings it back, and "Back" stores
// the new level in the player's profile (run-widgets-options.png). "How to play" shows the
// crossing's clip on its first page (run-widgets-clip.png). "Play" opens the cabin, where
// the pointer resting on the lantern brings its tooltip in (run-widgets-tooltip.png). The log of
// the whole run names no missing file, label, sound or script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/profile_options.h"
#include "board/game_states.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/sound/soundmanager.h"
#include "core/window/button.h"
#include "core/window/image.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "persist/profiles.h"
#include "support/run_steps.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/menu_walks.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "ui/text_edit.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"
#include "ui/win_slide.h"
#include "ui/win_video.h"

using namespace QM50;

namespace {

using namespace demo_points;
using namespace game_run;
// The options window's sound-off box and How to play's "Back" (middles).
constexpr int kMuteX = 310, kMuteY = 264;
constexpr int kHelpBackX = 512, kHelpBackY = 612;

enum phase {
  kMenu, kNewName, kNewTyped, kNewDone, kRenameName, kRenameTyped, kRenameDone, kUsersClosed,
  kOptionsOpen, kDragging, kDragged, kMuted, kUnmuted, kOptionsClosed, kHelpOpen, kHelpClosed, kLoading, kCabin, kTooltip, kDone
};

TRunSteps<phase> gSteps(kMenu);

struct run_record {
  int players_before = -1, players_after_new = -1;
  std::string new_name, renamed, welcome, rows_on;
  bool typing_sound = false;
  std::string prompt_before_typing;
  std::vector<uint32_t> users_frame, options_frame, tooltip_frame, help_frame;
  int clip_frames = 0;
  int drag_x = 0, drag_y = 0;
  float music_before = -1, music_after = -1, music_group = -1;
  float master_muted = -1, master_unmuted = -1;
  int stored_music = -1;
  std::string tooltip;
} gRun;
TTutorialHintCloser gHint;
TDragSteps gDrag(6);

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }

std::string Text(const char* name) {
  TText* t = TText::Cast(find_window(name));
  return t ? t->GetText().c_str() : std::string();
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  profiles* store = game_profiles();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  switch (gSteps.Now()) {
    case kMenu:
      if (!MenuTakesClicks()) break;
      gRun.players_before = store ? store->get_num_users() : -1;
      gSteps.Next(kNewName);
      [[fallthrough]];
    case kNewName:
      if (!ToNewPlayerName(gSteps)) break;
      gRun.prompt_before_typing = Text("req_name_edit");
      Type("Cleo");
      gSteps.Next(kNewTyped);
      break;
    case kNewTyped:
      if (!gSteps.Until(Text("req_name_edit") == "Cleo", 600, "the name typed did not reach the name line")) break;
      if (text_edit* e = text_edit::Cast(find_window("req_name_edit"))) gRun.typing_sound = e->last_sound() != nullptr;
      Key(SDLK_RETURN);
      gSteps.Next(kNewDone);
      break;
    case kNewDone:
      if (!gSteps.Until(!find_window("req_name_window") && Ready("users_window"), 3000, "Enter did not take the name")) break;
      gRun.players_after_new = store ? store->get_num_users() : -1;
      gRun.new_name = store ? store->get_user_name().c_str() : "";
      Click(kRenameX, kRenameY);
      gSteps.Next(kRenameName);
      break;
    case kRenameName:
      if (!gSteps.Until(Ready("req_name_edit"), 3000, "Rename did not ask for a name")) break;
      Key(SDLK_BACKSPACE);
      Key(SDLK_BACKSPACE);
      Type("ara");
      gSteps.Next(kRenameTyped);
      break;
    case kRenameTyped:
      if (!gSteps.Until(Text("req_name_edit") == "Clara", 600, "the name edited did not reach the name line")) break;
      Key(SDLK_RETURN);
      gSteps.Next(kRenameDone);
      break;
    case kRenameDone:
      if (!gSteps.Until(!find_window("req_name_window") && Ready("users_window"), 3000, "Enter did not take the new name"))
        break;
      gRun.renamed = store ? store->get_user_name().c_str() : "";
      for (const char* row : {"listbox_button0", "listbox_button1", "listbox_button2"}) {
        TButton* b = TButton::Cast(find_window(row));
        gRun.rows_on += b && b->GetToggleState() ? '1' : '0';
      }
      gRun.users_frame = ReadFrame();
      Click(kUsersBackX, kUsersBackY);
      gSteps.Next(kUsersClosed);
      break;
    case kUsersClosed:
      if (!gSteps.Until(!find_window("users_window") && MenuTakesClicks(), 3000, "Back did not close the players window"))
        break;
      // The greeting the menu shows then: the renamed player's, once the menu has taken it in
      // (what is recorded after the limit tells it did not).
      if (!gSteps.WaitFor(Text("main_menu_welcome").find(gRun.renamed) != std::string::npos, 600)) break;
      gRun.welcome = Text("main_menu_welcome");
      Click(kOptionsX, kOptionsY);
      gSteps.Next(kOptionsOpen);
      break;
    case kOptionsOpen: {
      auto* music = win_slide::Cast(find_window("music_slide"));
      if (!gSteps.Until(music && Ready("music_slide"), 3000, "Options did not open the options window")) break;
      gRun.music_before = game_options()->music_level;
      const TRect slide = music->GetGlobalRect();
      const TRect thumb = music->GetThumb()->GetRect();
      gRun.drag_x = slide.left + (thumb.left + thumb.right) / 2;
      gRun.drag_y = slide.top + (thumb.top + thumb.bottom) / 2;
      gDrag.PressOn(gRun.drag_x, gRun.drag_y);
      gSteps.Next(kDragging);
      break;
    }
    case kDragging:
      // One step of the drag a frame, as a hand moves it, then the release.
      if (gDrag.StepTo(gRun.drag_x - 120, gRun.drag_y)) break;
      gSteps.Next(kDragged);
      break;
    case kDragged:
      // The level the release leaves; what is recorded after the limit tells it did not change.
      if (!gSteps.WaitFor(game_options()->music_level < gRun.music_before, 600)) break;
      gRun.music_after = game_options()->music_level;
      if (TSoundManager* sounds = TSoundManager::Instance()) gRun.music_group = sounds->GetVolume(1);
      gRun.options_frame = ReadFrame();
      Click(kMuteX, kMuteY);
      gSteps.Next(kMuted);
      break;
    case kMuted:
      if (!gSteps.WaitFor(game_options()->mute, 600)) break;
      if (TSoundManager* sounds = TSoundManager::Instance()) gRun.master_muted = sounds->GetVolume(-1);
      Click(kMuteX, kMuteY);
      gSteps.Next(kUnmuted);
      break;
    case kUnmuted:
      if (!gSteps.WaitFor(!game_options()->mute, 600)) break;
      if (TSoundManager* sounds = TSoundManager::Instance()) gRun.master_unmuted = sounds->GetVolume(-1);
      Click(kOptionsBackX, kOptionsBackY);
      gSteps.Next(kOptionsClosed);
      break;
    case kOptionsClosed:
      if (!ClickOnceBackAtMenu(gSteps, "options_window", kHelpX, kHelpY, "Back did not close the options")) break;
      gRun.stored_music = store ? store->get_user_int("musiclevel", -1) : -1;
      gSteps.Next(kHelpOpen);
      break;
    case kHelpOpen: {
      // The clip plays on the first page: wait for a few of its pictures.
      auto* clip = win_video::Cast(find_window("help_clip"));
      if (!clip) break;
      if (clip->GetFrameTexture()) ++gRun.clip_frames;
      if (gRun.clip_frames < 20 && !gSteps.Over(3000)) break;
      gRun.help_frame = ReadFrame();
      Click(kHelpBackX, kHelpBackY);
      gSteps.Next(kHelpClosed);
      break;
    }
    case kHelpClosed:
      if (!ClickOnceBackAtMenu(gSteps, "instructions_window", kPlayX, kPlayY, "Back did not close the instructions"))
        break;
      gSteps.Next(kLoading);
      break;
    case kLoading:
      if (b && b->current_scene_name() == "airship1" && b->states().root_id() == kStateGame) gSteps.Next(kCabin);
      break;
    case kCabin:
      // Once nothing covers the cabin (its first-visit hint closed, the fade-in over).
      if (!gSteps.Until(SceneOpen(b, "airship1"), 3000, "the cabin did not open for play")) break;
      Mouse(SDL_MOUSEMOTION, kLanternX, kLanternY);
      gSteps.Next(kTooltip);
      break;
    case kTooltip: {
      tooltip_manager_entity& t = b->tooltip();
      if (t.state() != tooltip_manager::kShown && !gSteps.Over(3000)) break;
      gRun.tooltip = t.shown_text().c_str();
      gRun.tooltip_frame = ReadFrame();
      gSteps.Finish(kDone);
      break;
    }
    case kDone:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("widgets-run-test", game_init_callback, Draw, Update);
  TRunChecks check;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gRun.players_before == 1, "the first run makes one player");
  check(!gRun.prompt_before_typing.empty(), "the name line shows its prompt");
  check(gRun.typing_sound, "typing the name plays the typing ticks");
  check(gRun.players_after_new == 2 && gRun.new_name == "Cleo", "Enter in the name requester adds the player, who is current");
  check(gRun.renamed == "Clara", "Backspace, typing and Enter rename the player");
  check(gRun.rows_on == "010", "only the current player's row is lit");
  check(gRun.welcome.find("Clara") != std::string::npos, "the menu greets the renamed player");
  check(SaveFrame(gRun.users_frame, "run-widgets-users.png"), "the players window frame is saved");
  check(gRun.music_after >= 0 && gRun.music_after < gRun.music_before - 0.2f, "a drag of the music slider lowers the music");
  check(std::fabs(gRun.music_group - gRun.music_after) < 0.001f, "the music group follows the slider at once");
  check(gRun.master_muted == 0.0f && gRun.master_unmuted == 1.0f, "the sound-off box silences everything and gives it back");
  check(gRun.stored_music == int(std::lround(gRun.music_after * 1000.0f)), "closing the options stores the music level");
  check(SaveFrame(gRun.options_frame, "run-widgets-options.png"), "the options window frame is saved");
  check(gRun.clip_frames >= 20, "the instructions' first page plays its clip");
  check(SaveFrame(gRun.help_frame, "run-widgets-clip.png"), "the clip frame is saved");
  check(!gRun.tooltip.empty(), "the pointer on the lantern brings its tooltip");
  check(SaveFrame(gRun.tooltip_frame, "run-widgets-tooltip.png"), "the tooltip frame is saved");
  CheckLogNamesNothingMissing(check, ReadRunLog(), {"could not be loaded", "is missing", "has no entity"});
  std::fprintf(stderr, "code %d, at %d, players %d/%d '%s' '%s', welcome '%s', music %.3f -> %.3f (group %.3f, stored %d), "
               "master %.2f/%.2f, tooltip '%s', fails %d\n",
               code, int(gSteps.Now()), gRun.players_before, gRun.players_after_new, gRun.new_name.c_str(), gRun.renamed.c_str(),
               gRun.welcome.c_str(), gRun.music_before, gRun.music_after, gRun.music_group, gRun.stored_music,
               gRun.master_muted, gRun.master_unmuted, gRun.tooltip.c_str(), check.Fails());
  check.Exit();
}

TEST(WidgetsRun, PlayersOptionsAndTheCabinsTooltipInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
