// The running game's powers, skip button and objectives played by injected SDL mouse input
// through its own callbacks, window scripts and the offscreen device: from the main menu "play"
// opens the cabin; a click on the cabin's lantern shakes out the lantern's power and the jewel
// piece that fills it, which clicks send flying to the stats panel (the requesters saying so are
// closed by their button) and the power's icon slides out lit (run-stats-cabin.png). The door
// leads up to the deck (its binnacle given chart and compass as after the village), which arms
// the power and a skip for its wheel puzzle and makes its objectives known; a click on the
// power's icon plays its use effect (run-stats-use.png) and runs the deck's callback, which tells
// where the wind comes from. The chart button opens the objectives panel
// (run-stats-objectives.png), a click on the panel puts it away; two turns of the wheel set the
// course, which completes its objective and puts the skip away. The log of the whole run names
// no missing file, label, sound or script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_host.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/stringtable.h"
#include "core/script/script.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "objects/obj_switch.h"
#include "stats/progress_manager.h"
#include "stats/skip_button_manager.h"
#include "stats/stat_tirel5.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;

using namespace demo_points;
constexpr int kLanternX = 460, kLanternY = 180;
// The lantern's power and its jewel piece, shown by the lantern's first touch.
constexpr int kPowerX = 400, kPowerY = 270, kJewelX = 520, kJewelY = 280;
constexpr int kRequesterOkX = 512, kRequesterOkY = 456;
constexpr int kWheelX = 880, kWheelY = 609;
constexpr int kChartX = 46, kChartY = 46;

enum phase { kMenu, kLoading, kCabin, kCollect, kRequesters, kPanelOut, kDoor, kDeck, kUsing, kUsed, kObjectives, kClosing, kWheel, kDone };

struct run_record {
  phase at = kMenu;
  int wait = 0;
  std::chrono::steady_clock::time_point start;
  int requesters_closed = 0;
  bool owned = false, full = false;
  std::vector<uint32_t> cabin_frame;
  bool armed_on_deck = false, bound = false;
  bool skip_armed = false, skip_charging = false;
  bool sail_task_known = false;
  bool in_use_seen = false;
  std::vector<uint32_t> use_frame;
  std::string after_use;
  std::string lantern_used_text;
  bool disarmed_after_use = false;
  bool panel_opened = false, panel_closed = false;
  std::string objectives;
  std::vector<uint32_t> objectives_frame;
  int turns = 0;
  bool course_done = false, skip_put_away = false;
  int percent = -1;
  int frames = 0;
} gRun;
TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }

template <typename T>
T* manager(t5_board* b) {
  for (game_manager* m : b->managers())
    if (auto* found = dynamic_cast<T*>(m)) return found;
  return nullptr;
}


bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  gRun.start = std::chrono::steady_clock::now();
  return ok;
}

object* Find(t5_board* b, const char* name) { return b->registry()->find(b->get_current_scene(), name); }

bool Playing(t5_board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  stat_tirel5* stats = b ? manager<stat_tirel5>(b) : nullptr;
  skip_button_manager* skip = b ? manager<skip_button_manager>(b) : nullptr;
  progress_manager* progress = b ? manager<progress_manager>(b) : nullptr;
  switch (gRun.at) {
    case kMenu:
      if (find_window("menu_window") && std::chrono::steady_clock::now() - gRun.start > std::chrono::seconds(1)) {
        Click(kPlayX, kPlayY);
        gRun.at = kLoading;
      }
      break;
    case kLoading:
      if (Playing(b, "airship1")) gRun.at = kCabin;
      break;
    case kCabin:
      // The first-visit hint is closed before the cabin is played.
      if (find_window("req_tutorial_window")) gRun.wait = 0;
      if (++gRun.wait < 30) break;
      gRun.wait = 0;
      Click(kLanternX, kLanternY);
      gRun.at = kCollect;
      break;
    case kCollect:
      // Both are clicked before the first lands (its requester would hold the clicks).
      ++gRun.wait;
      if (gRun.wait == 10) Click(kPowerX, kPowerY);
      if (gRun.wait == 14) {
        Click(kJewelX, kJewelY);
        gRun.wait = 0;
        gRun.at = kRequesters;
      }
      break;
    case kRequesters:
      // The power found, then (once the power's completion has played) the first full power:
      // each requester is closed by its button.
      ++gRun.wait;
      if (find_window("game_req_window")) {
        if (gRun.wait > 20) {
          Click(kRequesterOkX, kRequesterOkY);
          ++gRun.requesters_closed;
          gRun.wait = 0;
        }
        break;
      }
      if (gRun.requesters_closed >= 2 || gRun.wait > 3000) {
        gRun.wait = 0;
        gRun.at = kPanelOut;
      }
      break;
    case kPanelOut: {
      const stat_info* lantern = stats ? stats->find_stat("lantern") : nullptr;
      gRun.owned = lantern != nullptr;
      gRun.full = lantern && lantern->full;
      // Brought out again by hovering nothing: the jewel's show may have ended; arm-less, the
      // icon shows lit while the panel is out.
      if (stats) stats->show_panel(false);
      if (++gRun.wait < 20) break;
      gRun.wait = 0;
      gRun.cabin_frame = ReadFrame();
      // As after the village: chart and compass in the deck's binnacle, so its wheel holds a course.
      game_script()->DoLuaString("lv_g.binnacle_ready = true");
      Click(kDoorX, kDoorY);
      gRun.at = kDoor;
      break;
    }
    case kDoor:
      if (Playing(b, "airship2")) gRun.at = kDeck;
      break;
    case kDeck: {
      ++gRun.wait;
      float x = 0, y = 0;
      if (stats) stats->icon_position(&x, &y, 0);
      if (gRun.wait == 1) {
        const stat_info* lantern = stats ? stats->find_stat("lantern") : nullptr;
        gRun.armed_on_deck = lantern && lantern->armed;
        gRun.bound = lantern && lantern->callback;
        gRun.skip_armed = skip && skip->armed();
        gRun.skip_charging = skip && skip->charging();
        gRun.sail_task_known = progress && progress->task("set_sail")->enabled();
        // The pointer over the icon keeps the panel out, however slow the frames come.
        sdl_click::PushMouse(SDL_MOUSEMOTION, int(x), int(y), WindowId());
        break;
      }
      const bool out = stats && stats->shown_countdown() > 0.0f && stats->panel_x() > x - 1.0f;
      if ((gRun.wait < 30 || !out) && gRun.wait < 3000) break;
      gRun.wait = 0;
      Click(int(x), int(y));
      gRun.at = kUsing;
      break;
    }
    case kUsing:
      ++gRun.wait;
      if (stats && stats->power_in_use()) {
        if (!gRun.in_use_seen) {
          gRun.in_use_seen = true;
          gRun.wait = 0;
        }
        if (gRun.wait == 12) gRun.use_frame = ReadFrame();
        break;
      }
      if (gRun.in_use_seen || gRun.wait > 3000) {
        gRun.wait = 0;
        gRun.at = kUsed;
      }
      break;
    case kUsed: {
      gRun.after_use = b->last_description().c_str();
      if (TStringTable* strings = TPlatform::Instance()->GetStringTable())
        gRun.lantern_used_text = strings->GetString("airship2_lantern_used").c_str();
      const stat_info* lantern = stats ? stats->find_stat("lantern") : nullptr;
      gRun.disarmed_after_use = lantern && !lantern->armed;
      Click(kChartX, kChartY);
      gRun.at = kObjectives;
      break;
    }
    case kObjectives:
      if (progress && progress->panel_open()) gRun.panel_opened = true;
      // The panel slides down in a second.
      if (++gRun.wait < 3000 && !(progress && progress->panel_y() > 299.0f)) break;
      gRun.wait = 0;
      gRun.objectives = progress ? progress->panel_text().c_str() : "";
      gRun.objectives_frame = ReadFrame();
      Click(512, 300);
      gRun.at = kClosing;
      break;
    case kClosing:
      if (++gRun.wait < 10) break;
      gRun.wait = 0;
      gRun.panel_closed = progress && !progress->panel_open();
      gRun.at = kWheel;
      break;
    case kWheel: {
      auto* wheel = dynamic_cast<obj_switch*>(Find(b, "wheel"));
      ++gRun.wait;
      if (gRun.wait == 1) {
        Click(kWheelX, kWheelY);
        break;
      }
      if ((gRun.wait < 5 || (wheel && wheel->is_rotating())) && gRun.wait < 3000) break;
      gRun.wait = 0;
      if (++gRun.turns < 2) break;
      gRun.course_done = progress && progress->task("set_course")->is_done();
      gRun.skip_put_away = skip && !skip->armed();
      gRun.percent = progress ? progress->completion_percent() : -1;
      gRun.at = kDone;
      TPlatform::Instance()->Quit(0);
      break;
    }
    case kDone:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gRun.frames, 30000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("stats-run-test", Init, Draw, Update);
  TRunChecks check;
  check(code == 0 && gRun.at == kDone, "the run ends with code 0");
  check(gRun.requesters_closed >= 2, "the new power and the full power are told in requesters");
  check(gRun.owned && gRun.full, "the lantern's power is found and filled");
  check(SaveFrame(gRun.cabin_frame, "run-stats-cabin.png"), "the cabin frame with the panel is saved");
  if (!gRun.cabin_frame.empty()) {
    const uint32_t flame = gRun.cabin_frame[size_t(250) * kWidth + 44];
    check(((flame >> 16) & 0xFF) > 150, "the lit icon shows at the screen's left edge");
  }
  check(gRun.armed_on_deck && gRun.bound, "the deck binds and arms the lantern");
  check(gRun.skip_armed && gRun.skip_charging, "the deck arms a charging skip for its wheel");
  check(gRun.sail_task_known, "the deck makes its objectives known");
  check(gRun.in_use_seen, "a click on the icon uses the power");
  check(SaveFrame(gRun.use_frame, "run-stats-use.png"), "a frame of the use effect is saved");
  check(!gRun.after_use.empty() && gRun.after_use == gRun.lantern_used_text, "the deck's callback runs at the end of the use");
  check(gRun.disarmed_after_use, "the used power is disarmed");
  check(gRun.panel_opened && gRun.panel_closed, "the chart button opens the objectives and a click puts them away");
  check(gRun.objectives.find("<B>") != std::string::npos, "new objectives show in bold");
  check(SaveFrame(gRun.objectives_frame, "run-stats-objectives.png"), "the objectives frame is saved");
  check(gRun.course_done, "two turns of the wheel set the course");
  check(gRun.skip_put_away, "the solved puzzle puts its skip away");
  check(gRun.percent == 20, "the course is 2 of the objectives' 10");
  CheckLogNamesNothingMissing(check, ReadRunLog(), {"could not be loaded", "is missing", "has no entity"});
  std::fprintf(stderr, "code %d, requesters %d, after use '%s', percent %d, fails %d\n", code, gRun.requesters_closed,
               gRun.after_use.c_str(), gRun.percent, check.Fails());
  check.Exit();
}

TEST(StatsRun, ThePowersTheSkipAndTheObjectivesInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
