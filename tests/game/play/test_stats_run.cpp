// The running game's powers, skip button and objectives played by injected SDL mouse input
// through its own callbacks, window scripts and the offscreen device: from the main menu "play"
// opens the cabin; a click on the cabin's lantern shakes out the lantern's power and the jewel
// piece that fills it, which clicks send flying to the stats panel (the requesters saying so are
// closed by their button; each one's text fits its card and ends on a line of more than one word)
// and the power's icon slides out lit (run-stats-cabin.png). The door
// leads up to the deck (its binnacle given chart and compass as after the village), which arms
// the power and a skip for its wheel puzzle and makes its objectives known; a click on the
// power's icon plays its use effect (run-stats-use.png) and runs the deck's callback, which tells
// where the wind comes from. The chart button opens the objectives panel
// (run-stats-objectives.png), a click on the panel puts it away; two turns of the wheel set the
// course, which completes its objective and puts the skip away; a third click finds the wheel
// holding the course: it says so and turns no more. The log of the whole run names
// no missing file, label, sound or script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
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
#include "core/text/textgraphic.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "objects/obj_switch.h"
#include "stats/progress_manager.h"
#include "stats/skip_button_manager.h"
#include "stats/stat_tirel5.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "support/story_route.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;

using namespace demo_points;
// The lantern's power and its jewel piece, shown by the lantern's first touch.
constexpr int kPowerX = 400, kPowerY = 270, kJewelX = 520, kJewelY = 280;
using story_route::kRequesterOkX, story_route::kRequesterOkY;
constexpr int kWheelX = 880, kWheelY = 609;
constexpr int kChartX = 46, kChartY = 46;

enum phase { kEnter, kCollect, kJewel, kRequesters, kPanelOut, kDoor, kDeck, kUsing, kUsed, kObjectives, kClosing, kWheel, kHeld, kDone };

struct run_record {
  bool owned = false, full = false;
  std::vector<uint32_t> cabin_frame;
  float icon_x = 0, icon_y = 0;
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
  int turns = 0, wheel_before = -1;
  bool course_done = false, skip_put_away = false;
  int percent = -1;
  bool wheel_turned_after = false;
  std::string held_text;
  // Each requester's title with the last line of its text, and whether the text fit its card.
  std::vector<std::pair<std::string, std::string>> requester_ends;
  bool requester_texts_fit = true;
} gRun;
TRunChecks gChecks;
TRunSteps<phase> gSteps(kEnter, &gChecks);
TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would
TCabinEntry gCabin(gHint);
TFrameSettle gSettle;
TRequesterCloser gRequesters(Click, kRequesterOkX, kRequesterOkY);

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }

template <typename T>
T* manager(t5_board* b) {
  for (game_manager* m : b->managers())
    if (auto* found = dynamic_cast<T*>(m)) return found;
  return nullptr;
}

using story_route::Find;

// The last line of a laid-out text, and whether the text fits its box.
void ReadEnd(const std::string& name, const TTextGraphic& g) {
  const std::string text = g.GetText().c_str();
  std::string end;
  if (!g.GetLines().empty()) {
    const auto& last = g.GetLines().back();
    if (last && !last->runs.empty() && last->runs.front().start >= 0 && last->runs.back().end >= last->runs.front().start)
      end = text.substr(size_t(last->runs.front().start), size_t(last->runs.back().end - last->runs.front().start + 1));
  }
  gRun.requester_ends.push_back({name, end});
  gRun.requester_texts_fit = gRun.requester_texts_fit && g.GetTotalHeight() <= g.GetHeight();
}
// The requester up now: its title and the last line of its laid-out text, read once a title.
// With the first power's requester, every power's text is laid out in its body the same way.
void ReadRequesterText() {
  TText* title = TText::Cast(find_window("requester_title"));
  TText* body = TText::Cast(find_window("requester_body"));
  TTextGraphic* g = body ? body->GetGraphic() : nullptr;
  if (!title || !g || g->GetLines().empty()) return;
  const std::string name = title->GetText().c_str();
  for (const auto& seen : gRun.requester_ends)
    if (seen.first == name) return;
  ReadEnd(name, *g);
  TStringTable* strings = TPlatform::Instance()->GetStringTable();
  if (!strings || name != strings->GetString("stats_tit").c_str()) return;
  for (const char* label : {"stats_get_lantern", "stats_get_gust"}) {
    auto laid = TTextGraphic::Create(strings->GetString(label), g->GetWidth(), g->GetHeight(), g->GetFlags(),
                                     g->GetFontName(), g->GetFontSize(), TVec4(0, 0, 0, 1));
    ReadEnd(label, *laid);
  }
}
// Words in a line of text.
int Words(const std::string& line) {
  std::istringstream in(line);
  int n = 0;
  for (std::string w; in >> w;) ++n;
  return n;
}

// An object of the scene shown whole: active and its fade-in over.
bool Shows(t5_board* b, const char* name) {
  object* o = b ? Find(b, name) : nullptr;
  return o && o->is_active() && o->get_fade().is_completed();
}
// The stats panel out at its place: its icon where it shows while out, kept out.
bool PanelOut(stat_tirel5* stats) {
  if (!stats) return false;
  float x = 0, y = 0;
  stats->icon_position(&x, &y, 0);
  return stats->shown_countdown() > 0.0f && stats->panel_x() > x - 1.0f;
}
// Pixels of the flame's red in the box around the panel's first icon.
int LitAround(const std::vector<uint32_t>& f, int cx, int cy) {
  if (f.size() != size_t(kWidth) * kHeight) return -1;
  int n = 0;
  for (int y = std::max(0, cy - 14); y < std::min(kHeight, cy + 14); ++y)
    for (int x = std::max(0, cx - 14); x < std::min(kWidth, cx + 14); ++x) n += Channel(f[size_t(y) * kWidth + size_t(x)], 16) > 150 ? 1 : 0;
  return n;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  stat_tirel5* stats = b ? manager<stat_tirel5>(b) : nullptr;
  skip_button_manager* skip = b ? manager<skip_button_manager>(b) : nullptr;
  progress_manager* progress = b ? manager<progress_manager>(b) : nullptr;
  switch (gSteps.Now()) {
    case kEnter:
      if (!gCabin.Step(gSteps)) return;
      Click(kLanternX, kLanternY);
      return gSteps.Next(kCollect);
    case kCollect:
      // Both are clicked before the first lands (its requester would hold the clicks): the power
      // as soon as both show, the jewel on the next frame.
      if (!gSteps.Until(Shows(b, "lantern_power") && Shows(b, "lantern_jewel"), 3000,
                        "the lantern's first touch did not show its power and jewel"))
        return;
      Click(kPowerX, kPowerY);
      return gSteps.Next(kJewel);
    case kJewel:
      Click(kJewelX, kJewelY);
      return gSteps.Next(kRequesters);
    case kRequesters:
      // The power found, then (once the power's completion has played) the first full power:
      // each requester is closed by its button.
      ReadRequesterText();
      gRequesters.Step();
      if (gSteps.Until(gRequesters.Closed() >= 2, 6000, "the power's requesters did not show and close"))
        gSteps.Next(kPanelOut);
      return;
    case kPanelOut: {
      const stat_info* lantern = stats ? stats->find_stat("lantern") : nullptr;
      gRun.owned = lantern != nullptr;
      gRun.full = lantern && lantern->full;
      // Brought out again by hovering nothing: the jewel's show may have ended; arm-less, the
      // icon shows lit while the panel is out. Read once the panel is out and at rest.
      if (stats) stats->show_panel(false);
      if (!gSteps.UntilSettled(gSettle, PanelOut(stats), 4000, "the stats panel did not come out and rest")) return;
      gRun.cabin_frame = gSettle.Frame();
      if (stats) stats->icon_position(&gRun.icon_x, &gRun.icon_y, 0);
      // As after the village: chart and compass in the deck's binnacle, so its wheel holds a course.
      game_script()->DoLuaString("lv_g.binnacle_ready = true");
      Click(kDoorX, kDoorY);
      return gSteps.Next(kDoor);
    }
    case kDoor: {
      if (!gSteps.Until(ScenePlayed(b, "airship2"), 4000, "the door did not lead to the deck")) return;
      // What the deck does as it is entered.
      const stat_info* lantern = stats ? stats->find_stat("lantern") : nullptr;
      gRun.armed_on_deck = lantern && lantern->armed;
      gRun.bound = lantern && lantern->callback;
      gRun.skip_armed = skip && skip->armed();
      gRun.skip_charging = skip && skip->charging();
      gRun.sail_task_known = progress && progress->task("set_sail")->enabled();
      return gSteps.Next(kDeck);
    }
    case kDeck: {
      float x = 0, y = 0;
      if (stats) stats->icon_position(&x, &y, 0);
      // The pointer over the icon keeps the panel out, however slow the frames come.
      sdl_click::PushMouse(SDL_MOUSEMOTION, int(x), int(y), WindowId());
      // The deck's rain moves all over it: the panel's own state is waited for.
      if (!gSteps.Until(SceneOpen(b, "airship2") && PanelOut(stats), 4000, "the deck did not take clicks with the stats panel out"))
        return;
      Click(int(x), int(y));
      return gSteps.Next(kUsing);
    }
    case kUsing:
      // The last frame drawn while the power is at work is kept: a frame of its use effect.
      if (stats && stats->power_in_use()) {
        gRun.in_use_seen = true;
        gRun.use_frame = ReadFrame();
        return;
      }
      if (gSteps.Until(gRun.in_use_seen, 3000, "a click on the icon did not use the power")) gSteps.Next(kUsed);
      return;
    case kUsed: {
      gRun.after_use = b->last_description().c_str();
      if (TStringTable* strings = TPlatform::Instance()->GetStringTable())
        gRun.lantern_used_text = strings->GetString("airship2_lantern_used").c_str();
      const stat_info* lantern = stats ? stats->find_stat("lantern") : nullptr;
      gRun.disarmed_after_use = lantern && !lantern->armed;
      Click(kChartX, kChartY);
      return gSteps.Next(kObjectives);
    }
    case kObjectives:
      if (progress && progress->panel_open()) gRun.panel_opened = true;
      // The panel slides down in a second; read once it is down and at rest.
      if (!gSteps.Until(progress && progress->panel_open() && progress->panel_y() > 299.0f, 4000,
                        "the objectives panel did not come down"))
        return;
      gRun.objectives = progress->panel_text().c_str();
      gRun.objectives_frame = ReadFrame();
      Click(512, 300);
      return gSteps.Next(kClosing);
    case kClosing:
      if (!gSteps.Until(progress && !progress->panel_open(), 3000, "a click did not put the objectives away")) return;
      gRun.panel_closed = true;
      return gSteps.Next(kWheel);
    case kWheel: {
      // A turn: clicked once the deck takes clicks, done once the wheel is at its next state and
      // still.
      auto* wheel = dynamic_cast<obj_switch*>(Find(b, "wheel"));
      if (!wheel) return gSteps.Fail("the deck has no wheel");
      if (gRun.wheel_before < 0) {
        if (!gSteps.Until(SceneOpen(b, "airship2") && !wheel->is_rotating(), 3000, "the deck did not take clicks"))
          return;
        gRun.wheel_before = wheel->get_state();
        Click(kWheelX, kWheelY);
        return gSteps.Next(kWheel);
      }
      if (wheel->get_state() == gRun.wheel_before || wheel->is_rotating()) {
        gSteps.Until(false, 3000, "a click did not turn the wheel");
        return;
      }
      gRun.wheel_before = -1;
      if (++gRun.turns < 2) return gSteps.Next(kWheel);
      gRun.course_done = progress && progress->task("set_course")->is_done();
      gRun.skip_put_away = skip && !skip->armed();
      gRun.percent = progress ? progress->completion_percent() : -1;
      // Once more: the course set, the wheel holds.
      gRun.wheel_before = wheel->get_state();
      b->hide_description();
      Click(kWheelX, kWheelY);
      return gSteps.Next(kHeld);
    }
    case kHeld: {
      auto* wheel = dynamic_cast<obj_switch*>(Find(b, "wheel"));
      TStringTable* strings = TPlatform::Instance()->GetStringTable();
      const std::string held = strings ? strings->GetString("airship2_wheel_held").c_str() : "?";
      if (wheel && (wheel->is_rotating() || wheel->get_state() != gRun.wheel_before)) gRun.wheel_turned_after = true;
      if (!gSteps.WaitFor(b->last_description().c_str() == held, 1200)) return;
      gRun.held_text = b->last_description().c_str();
      gSteps.Finish(kDone);
      return;
    }
    case kDone:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 40000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  TCabinEntry::IgnoreMoving(gSettle);
  const int code = RunGameProgram("stats-run-test", game_init_callback, Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gRequesters.Seen() >= 2 && gRequesters.Closed() >= 2, "the new power and the full power are told in requesters");
  bool no_word_alone = gRun.requester_ends.size() >= 4;
  for (const auto& [title, end] : gRun.requester_ends) {
    std::fprintf(stderr, "requester '%s' ends on '%s'\n", title.c_str(), end.c_str());
    no_word_alone = no_word_alone && Words(end) >= 2;
  }
  check(no_word_alone && gRun.requester_texts_fit, "each requester's text fits its card and ends on more than one word");
  check(gRun.owned && gRun.full, "the lantern's power is found and filled");
  check(SaveFrame(gRun.cabin_frame, "run-stats-cabin.png"), "the cabin frame with the panel is saved");
  const int lit = LitAround(gRun.cabin_frame, int(gRun.icon_x), int(gRun.icon_y));
  std::fprintf(stderr, "icon at %.0f, %.0f: %d lit pixels around it\n", gRun.icon_x, gRun.icon_y, lit);
  check(gRun.icon_x < 100 && lit >= 40, "the lit icon shows at the screen's left edge");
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
  check(gRun.percent == 18, "the course is 2 of the objectives' 11");
  check(!gRun.wheel_turned_after && !gRun.held_text.empty(), "with the course set the wheel holds: a click says so and turns it no more");
  CheckLogNamesNothingMissing(check, ReadRunLog(), {"could not be loaded", "is missing", "has no entity"});
  std::fprintf(stderr, "code %d, requesters %d, after use '%s', percent %d, fails %d\n", code, gRequesters.Closed(),
               gRun.after_use.c_str(), gRun.percent, check.Fails());
  check.Exit();
}

TEST(StatsRun, ThePowersTheSkipAndTheObjectivesInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
