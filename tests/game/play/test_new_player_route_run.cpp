// A new player's play to the credits, by injected SDL input through the running program on the
// offscreen device, with what a first-time player meets on the way. The harbour master is first
// given a wrong answer: he sends the player away with a line that says to come back and ask about
// the captain, and his objective stays open; asked again and answered right, it is done. The
// torn chart mended by hand puts the shop's skip away. The chest's lock, at its first opening,
// says how it is worked and shows its letter keys before any box is chosen: the keys look the
// same before and after a box is chosen (run-route-lock.png); a letter clicked before a box
// says to choose a box first. On the deck the binnacle stays drawn once the compass and the
// chart are in it: its stand is where it was (run-route-binnacle.png). Every frame of the play
// until the take-off the objectives chart names something left to do; before the take-off every
// other objective is done and the chart, opened, names the take-off (run-route-chart.png); the
// take-off completes the objectives and the game ends in the summary and the credits.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_mouse.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "objects/obj_speaker.h"
#include "puzzles/obj_coded.h"
#include "stats/progress_manager.h"
#include "stats/skip_button_manager.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"

using namespace QM50;

namespace {

using namespace story_route;
using namespace demo_points;
using game_run::Changed;
using game_run::find_window;
using game_run::SaveFrame;

constexpr int kStepFrames = 6000;
// The binnacle's stand between its bowl and the chart's board.
constexpr int kStandX0 = 966, kStandY0 = 594, kStandX1 = 990, kStandY1 = 622;

struct run_record {
  int frames = 0;
  std::string goodbye;
  bool goodbye_known = false, task_open_after_goodbye = false;
  bool skip_away_after_chart = false;
  std::string lock_first_text, letter_first_text;
  std::vector<uint32_t> lock_frame, lock_selected_frame;
  int key_x0 = 0, key_y0 = 0, key_x1 = 0, key_y1 = 0;
  std::vector<uint32_t> binnacle_empty, binnacle_filled;
  bool binnacle_active = false;
  bool all_tasks_done = false;
  std::string chart_text = "?";
  int frames_watched = 0;
  std::string chart_empty_at;  // the first step and scene at which the chart named nothing
  std::vector<uint32_t> chart_frame;
} gRun;
TTutorialHintCloser gHint;
TRouteRunner gRunner(kStepFrames);

obj_speaker* Master(t5_board* b) { return dynamic_cast<obj_speaker*>(Find(b, "harbour_master")); }
obj_coded* Lock(t5_board* b) { return dynamic_cast<obj_coded*>(Find(b, "chest_lock")); }
skip_button_manager* Skip(t5_board* b) {
  for (game_manager* m : b->managers())
    if (auto* s = dynamic_cast<skip_button_manager*>(m)) return s;
  return nullptr;
}
bool MasterDone(t5_board* b) {
  p_task* t = Progress(b) ? Progress(b)->task("meet_harbour_master") : nullptr;
  return t && t->is_done();
}

// The lock's keys settled on screen (the box around them), read once a frame while waiting.
game_run::TFrameSettle gKeys;
bool KeysSettled(obj_coded* lock) {
  float cx = 0, cy = 0, x = 0, y = 0;
  lock->get_corner(&cx, &cy);
  int x0 = 100000, y0 = 100000, x1 = 0, y1 = 0;
  for (size_t a = 0; a < lock->alphabet().size(); ++a) {
    lock->cell_position(int32_t(a), &x, &y);
    x0 = std::min(x0, int(cx + x) - 18), y0 = std::min(y0, int(cy + y) - 18);
    x1 = std::max(x1, int(cx + x) + 18), y1 = std::max(y1, int(cy + y) + 18);
  }
  gKeys.Box(x0, y0, x1, y1);
  return gKeys.Look(lock->is_active());
}
// The pointer moved off the binnacle (once, as the step begins) and the binnacle settled on
// screen with the deck taking clicks.
game_run::TFrameSettle gBinnacle;
bool BinnacleSettled(t5_board* b) {
  if (gRoute.wait++ == 0) {
    gBinnacle.Reset();
    game_run::Mouse(SDL_MOUSEMOTION, WindowX(500), WindowY(300));
  }
  gBinnacle.Box(kStandX0 - 60, 520, kStandX1 + 60, 650);
  return gBinnacle.Look(Open(b) && std::fabs(game_mouse_x() - 500.0f) <= 1.5f && std::fabs(game_mouse_y() - 300.0f) <= 1.5f);
}

// Reads the labels the checks compare with while the program runs.
void KeepLabels() {
  for (const char* label : {"square_master_q1_bye2", "square_master_q1_bye3", "square_master_q1_bye4", "shop_lock_how",
                            "coded_choose_box", "shop_chart_done", "task_take_off"})
    Label(label);
}

// The harbour master answered wrong once, before the route's conversation.
std::vector<step> WrongAnswerSteps() {
  std::vector<step> s;
  s.push_back(ClickWhenOpen("harbour master, first time", kMasterX, kMasterY));
  s.push_back({"a wrong answer", [](t5_board* b) {
                 obj_speaker* master = Master(b);
                 if (!master) return true;
                 if (!master->is_running() || master->is_asleep() || !master->question().is_complete() ||
                     master->answer_count() < 2)
                   return false;
                 int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
                 master->box(&x1, &x2, &y1, &y2);
                 // Any answer but the one that leads on.
                 const int wrong = master->continue_position() % master->answer_count();
                 Click(master->answer_x(wrong) + (x2 - x1) / 2, master->answer_y(wrong) + 20);
                 return true;
               }});
  s.push_back({"his goodbye", [](t5_board* b) {
                 obj_speaker* master = Master(b);
                 if (!master) return true;
                 if (!master->is_responding() || !master->question().is_complete()) return false;
                 gRun.goodbye = master->question_text().c_str();
                 for (const char* label : {"square_master_q1_bye2", "square_master_q1_bye3", "square_master_q1_bye4"})
                   gRun.goodbye_known = gRun.goodbye_known || gRun.goodbye == Label(label);
                 int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
                 master->box(&x1, &x2, &y1, &y2);
                 Click((x1 + x2) / 2, (y1 + y2) / 2);
                 return true;
               }});
  s.push_back({"sent away", [](t5_board* b) {
                 obj_speaker* master = Master(b);
                 if ((master && master->is_running()) || !Open(b)) return false;
                 gRun.task_open_after_goodbye = !MasterDone(b);
                 return true;
               }});
  return s;
}

// The lock at its first opening, before the route works it.
std::vector<step> LockFirstSteps() {
  std::vector<step> s;
  s.push_back({"the lock's first look", [](t5_board* b) {
                 obj_coded* lock = Lock(b);
                 // Shown, its description said and its keys settled on screen.
                 if (!lock || !lock->is_active() || b->last_description() == gRoute.said_before_click.c_str() ||
                     !KeysSettled(lock))
                   return false;
                 gRun.lock_first_text = b->last_description().c_str();
                 gRun.lock_frame = gKeys.Frame();
                 // The keys' rows, and a click on the first key before any box. The lock's
                 // positions are from its top-left corner.
                 float cx = 0, cy = 0, x = 0, y = 0;
                 lock->get_corner(&cx, &cy);
                 gRun.key_x0 = gRun.key_y0 = 100000;
                 for (size_t a = 0; a < lock->alphabet().size(); ++a) {
                   lock->cell_position(int32_t(a), &x, &y);
                   gRun.key_x0 = std::min(gRun.key_x0, int(cx + x) - 18);
                   gRun.key_y0 = std::min(gRun.key_y0, int(cy + y) - 18);
                   gRun.key_x1 = std::max(gRun.key_x1, int(cx + x) + 18);
                   gRun.key_y1 = std::max(gRun.key_y1, int(cy + y) + 18);
                 }
                 lock->cell_position(0, &x, &y);
                 Click(int(cx + x), int(cy + y));
                 return true;
               }});
  s.push_back({"a letter before a box", [](t5_board* b) {
                 obj_coded* lock = Lock(b);
                 if (!lock || b->last_description() == gRun.lock_first_text.c_str()) return false;
                 gRun.letter_first_text = b->last_description().c_str();
                 for (size_t n = 0; n < lock->codes().size(); ++n)
                   if (lock->codes()[n] >= 0) {
                     float cx = 0, cy = 0, x = 0, y = 0;
                     lock->get_corner(&cx, &cy);
                     lock->guess_position(int32_t(n), &x, &y);
                     Click(int(cx + x), int(cy + y));
                     break;
                   }
                 return true;
               }});
  s.push_back({"a box chosen", [](t5_board* b) {
                 obj_coded* lock = Lock(b);
                 if (!lock || !lock->selection_active() || !KeysSettled(lock)) return false;
                 gRun.lock_selected_frame = gKeys.Frame();
                 return true;
               }});
  return s;
}

// Inserts the steps before the route's step of that name.
void InsertBefore(std::vector<step>& all, const char* name, std::vector<step> more) {
  for (size_t i = 0; i < all.size(); ++i)
    if (std::string(all[i].name) == name) {
      all.insert(all.begin() + long(i), more.begin(), more.end());
      return;
    }
  ADD_FAILURE() << "no route step " << name;
}

std::vector<step> Steps() {
  std::vector<step> all = RouteSteps();
  // The play starts from the menu's "Play".
  all.insert(all.begin(), Play(KeepLabels));
  InsertBefore(all, "harbour master", WrongAnswerSteps());
  InsertBefore(all, "chest", {{"the skip after the chart", [](t5_board* b) {
                                 skip_button_manager* skip = Skip(b);
                                 gRun.skip_away_after_chart = skip && !skip->armed();
                                 return true;
                               }}});
  InsertBefore(all, "lock", LockFirstSteps());
  InsertBefore(all, "compass on the binnacle", {{"the empty binnacle", [](t5_board* b) {
                                                   if (!BinnacleSettled(b)) return false;
                                                   gRun.binnacle_empty = gBinnacle.Frame();
                                                   return true;
                                                 }}});
  InsertBefore(all, "wheel into the wind", {{"the filled binnacle", [](t5_board* b) {
                                               // The pointer, left on the binnacle by the drop, moves away.
                                               if (!BinnacleSettled(b)) return false;
                                               object* binnacle = Find(b, "binnacle");
                                               gRun.binnacle_active = binnacle && binnacle->is_active();
                                               gRun.binnacle_filled = gBinnacle.Frame();
                                               return true;
                                             }}});
  return all;
}

// The take-off's own click on the telegraph comes in the route's step "course"; the chart is
// looked at between the wheel and that step, with every objective but the take-off done.
std::vector<step> ChartLookSteps() {
  std::vector<step> s;
  s.push_back(ClickWhenOpen("the chart's button", kChartButtonX, kChartButtonY));
  s.push_back({"the chart open", [](t5_board* b) {
                 progress_manager* p = Progress(b);
                 if (!p || !p->panel_open() || !SheetAt(*p, kSheetShownY)) return false;
                 gRun.chart_frame = ReadFrame();
                 gRun.chart_text = p->panel_text().c_str();
                 gRun.all_tasks_done = true;
                 for (const char* id : {"find_crank", "set_sail", "set_course", "meet_harbour_master", "diary_pages"})
                   gRun.all_tasks_done = gRun.all_tasks_done && p->task(id) && p->task(id)->is_done();
                 Click(512, 300);
                 return true;
               }});
  s.push_back({"the chart put away", [](t5_board* b) {
                 progress_manager* p = Progress(b);
                 return p && !p->panel_open() && SheetAt(*p, SheetHiddenY(*p));
               }});
  return s;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  static const std::vector<step> steps = [] {
    std::vector<step> all = Steps();
    InsertBefore(all, "course", ChartLookSteps());
    return all;
  }();
  win_game* w = game_window();
  // Until the take-off is done the chart always has something to name.
  if (progress_manager* p = w && w->board() ? Progress(w->board()) : nullptr) {
    const p_task* take_off = p->task("take_off");
    if (!(take_off && take_off->is_done())) {
      ++gRun.frames_watched;
      if (!ChartNamesSomething(*p) && gRun.chart_empty_at.empty())
        gRun.chart_empty_at = steps[std::min(gRunner.Index(), steps.size() - 1)].name + std::string(" in ") +
                              w->board()->current_scene_name().c_str();
    }
  }
  switch (gRunner.Advance(steps, w ? w->board() : nullptr)) {
    case TRouteRunner::kRunning: return;
    case TRouteRunner::kDone: return TPlatform::Instance()->Quit(0);
    case TRouteRunner::kStuck: return TPlatform::Instance()->Quit(3);
  }
}

void Update(float elapsed) { game_run::UpdateWithFrameCap(elapsed, gRun.frames, 80000); }


void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("new-player-run-test", game_init_callback, Draw, Update);
  TRunChecks check;
  check(code == 0 && gRunner.Stuck().empty(), "the run ends with code 0 after its last step");
  check(gRun.goodbye_known && gRun.goodbye.find("captain") != std::string::npos,
        "a wrong answer sends the player away, told to come back about the captain");
  check(gRun.task_open_after_goodbye, "after a wrong answer the harbour master's objective stays open");
  check(gRoute.master_met, "asked again and answered right, the harbour master's objective is done");
  check(gRoute.chart_item, "the torn chart mended by hand becomes the sea chart");
  check(gRun.skip_away_after_chart, "the chart solved by hand puts the shop's skip away");
  check(gRun.lock_first_text == Label("shop_lock_how"), "the lock's first opening says how it is worked");
  check(gRun.letter_first_text == Label("coded_choose_box"), "a letter clicked before a box says to choose a box first");
  const int key_area = (gRun.key_x1 - gRun.key_x0) * (gRun.key_y1 - gRun.key_y0);
  const int keys_changed =
      Changed(gRun.lock_frame, gRun.lock_selected_frame, gRun.key_x0, gRun.key_y0, gRun.key_x1, gRun.key_y1);
  check(key_area > 0 && keys_changed >= 0 && keys_changed < key_area / 20,
        "the letter keys show from the first opening, as after a box is chosen");
  check(SaveFrame(gRun.lock_frame, "run-route-lock.png"), "the lock's first frame is saved");
  check(gRoute.lock_opened && gRoute.compass_taken, "the chest opens on its word and holds the compass");
  check(gRun.binnacle_active, "the filled binnacle stays on the deck");
  const int stand_area = (kStandX1 - kStandX0) * (kStandY1 - kStandY0);
  const int stand_changed = Changed(gRun.binnacle_empty, gRun.binnacle_filled, kStandX0, kStandY0, kStandX1, kStandY1);
  check(stand_changed >= 0 && stand_changed < stand_area / 10, "the binnacle's stand is drawn once it is filled");
  check(Changed(gRun.binnacle_empty, gRun.binnacle_filled, 938, 540, 1018, 620) > 400,
        "the compass and the chart are drawn on the binnacle");
  check(SaveFrame(gRun.binnacle_filled, "run-route-binnacle.png"), "the filled binnacle's frame is saved");
  check(gRoute.course_set, "chart and compass in the binnacle, the wheel sets the course");
  check(gRun.frames_watched > 0 && gRun.chart_empty_at.empty(), "until the take-off the chart names what is left to do");
  check(gRun.all_tasks_done, "every objective but the take-off is done before it");
  check(gRun.chart_text.find(Label("task_take_off")) != std::string::npos &&
            gRun.chart_text.find('\n') + 1 == gRun.chart_text.size(),
        "before the take-off the chart names it alone");
  check(SaveFrame(gRun.chart_frame, "run-route-chart.png"), "the chart's frame is saved");
  check(gRoute.take_off_seen, "the telegraph takes off");
  check(gRoute.tasks_done == gRoute.tasks && gRoute.percent == 100, "the take-off completes the objectives");
  check(gRoute.summary_on_top && gRoute.credits_rolled && gRoute.menu_back, "the summary and the credits end the game");
  std::fprintf(stderr, "code %d, stuck at '%s', steps: %s\ngoodbye '%s', lock '%s', letter '%s', keys %d of %d, stand %d of %d, "
               "chart '%s', empty at '%s', fails %d\n",
               code, gRunner.Stuck().c_str(), gRunner.Done().c_str(), gRun.goodbye.c_str(), gRun.lock_first_text.c_str(),
               gRun.letter_first_text.c_str(), keys_changed, key_area, stand_changed, stand_area, gRun.chart_text.c_str(),
               gRun.chart_empty_at.c_str(), check.Fails());
  check.Exit();
}

TEST(NewPlayerRouteRun, PlaysToTheCreditsWithEveryObjectiveDoneAndEveryPuzzleTellingHowItWorks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
