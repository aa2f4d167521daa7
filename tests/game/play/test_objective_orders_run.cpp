// The objectives chart over orders of the story's route, each played by injected SDL input through
// the running program on the offscreen device as a new player: the captain's letter and his note
// read first or left unread, the deck seen before the crank is taken, the chest's page read or
// left in the chest, the pier's page found before the course is set or the course set before any
// page. After every move the chart names exactly the objectives something met so far has told
// of and that are not done yet (the letter tells of the sail and the harbour master, each page of
// the pages, the note of the harbour master too, the chest's page of the course, the pier's page
// and the course set of the take-off; the crank, the deck and the square of their own), and the
// pages' line counts the pages found. At the end the chart is opened and its lines are read
// (run-orders-<order>.png).

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "app/game_main.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "objects/obj_story.h"
#include "objects/obj_switch.h"
#include "stats/progress_manager.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"

using namespace QM50;

namespace {

using namespace story_route;
using namespace demo_points;

constexpr int kStepFrames = 6000;
constexpr int kLetterX = 250, kLetterY = 503;
// An empty spot of the cabin's wall: a click there completes and closes the letter.
constexpr int kEmptyX = 620, kEmptyY = 120;
constexpr int kSquareLadderX = 300, kSquareLadderY = 338;

// What the player does, in the order of a row of the table.
enum move {
  kLetter, kNote, kCrank, kToDeck, kToCabin, kSail, kToSquare, kMaster, kToShop, kChart, kChest, kChestPage,
  kCompass, kShopToSquare, kToStation, kTrain, kPierPage, kStationToSquare, kSquareToDeck, kCourse
};
const char* const kMoveNames[] = {"letter", "note", "crank", "to deck", "to cabin", "sail", "to square", "master",
                                  "to shop", "chart", "chest", "chest page", "compass", "shop to square",
                                  "to station", "train", "pier page", "station to square", "square to deck",
                                  "course"};

// What a move tells of and what it does, as the story has it.
struct effect {
  std::vector<const char*> tells;
  const char* does = nullptr;
  bool page = false;
};
effect EffectOf(move m) {
  switch (m) {
    case kLetter: return {{"set_sail", "meet_harbour_master"}};
    case kNote: return {{"diary_pages", "meet_harbour_master"}, nullptr, true};
    case kCrank: return {{"set_sail"}, "find_crank"};
    case kToDeck: case kSquareToDeck: return {{"set_sail", "set_course"}};
    case kSail: return {{}, "set_sail"};
    case kToSquare: case kShopToSquare: case kStationToSquare: return {{"meet_harbour_master"}};
    case kMaster: return {{}, "meet_harbour_master"};
    case kChestPage: return {{"diary_pages", "set_course"}, nullptr, true};
    case kPierPage: return {{"diary_pages", "take_off"}, nullptr, true};
    case kCourse: return {{"take_off", "diary_pages"}, "set_course"};
    default: return {};
  }
}

const char* const kTasks[] = {"find_crank", "set_sail", "set_course", "take_off", "meet_harbour_master", "diary_pages"};

// What the chart should name after the moves so far: each task told of (the crank's from the
// start) and not done, the pages until all three are found.
struct expectation {
  std::set<std::string> told{"find_crank"}, done;
  int pages = 0;
  void After(move m) {
    const effect e = EffectOf(m);
    for (const char* t : e.tells) told.insert(t);
    if (e.does) done.insert(e.does);
    if (e.page && ++pages == 3) done.insert("diary_pages");
  }
  bool Named(const std::string& task) const { return told.count(task) && !done.count(task); }
};

// The captain's letter opened by a click on it; open, a click on the wall completes its text and,
// once its reading time is over, closes it. Each click is given again every 60 frames while
// nothing answers (a click lost).
step ReadLetter() {
  return {"letter", [](t5_board* b) {
            auto* letter = dynamic_cast<obj_story*>(Find(b, "captains_letter"));
            if (!letter) return true;
            // Part 1: the letter has been seen open.
            if (letter->is_running()) gRoute.part = 1;
            const bool opened = gRoute.part == 1;
            if (opened && !letter->is_running()) return Open(b);
            if (gRoute.wait++ % 60 != 0) return false;
            if (!opened && Open(b)) Click(kLetterX, kLetterY);
            if (opened && (!letter->text().is_complete() || letter->countdown() <= 0.0f)) Click(kEmptyX, kEmptyY);
            return false;
          }};
}

// The wheel turned a quarter at a time until it holds the course.
step TurnToCourse() {
  return {"course", [](t5_board* b) {
            p_task* course = Progress(b) ? Progress(b)->task("set_course") : nullptr;
            if (course && course->is_done()) return Open(b);
            auto* wheel = dynamic_cast<obj_switch*>(Find(b, "wheel"));
            if (wheel && !wheel->is_rotating() && Open(b) && gRoute.wait % 60 == 0) Click(kWheelX, kWheelY);
            ++gRoute.wait;
            return false;
          }};
}

// Leaves the scene by a click on its way out and waits until the next one is played.
void Leave(std::vector<step>& s, const char* name, int x, int y, const char* to) {
  s.push_back(ClickToLeave(name, x, y));
  s.push_back(Enter(to));
}

std::vector<step> StepsOf(move m) {
  std::vector<step> s;
  switch (m) {
    case kLetter: s.push_back(ReadLetter()); break;
    case kNote: ReadNote(s, "captain_note", kNoteX, kNoteY); break;
    case kCrank:
      s.push_back(ClickToTake("crank", kCrankX, kCrankY, "crank_get"));
      s.push_back(Landed("crank landed", "crank_get"));
      break;
    case kToDeck: Leave(s, "cabin door", kDoorX, kDoorY, "airship2"); break;
    case kToCabin: Leave(s, "hatch", kHatchX, kHatchY, "airship1"); break;
    case kSail:
      s.push_back(DragItem("crank on the winch", "crank", kWinchX, kWinchY));
      s.push_back({"sail", [](t5_board* b) {
                     object* sail = Find(b, "sail");
                     return (sail && sail->is_active() && sail->get_fade().is_completed() && Open(b)) ||
                            (++gRoute.wait).Over(3000);
                   }});
      break;
    case kToSquare: Leave(s, "ladder", kLadderX, kLadderY, "square"); break;
    case kMaster:
      s.push_back(ClickWhenOpen("harbour master", kMasterX, kMasterY));
      s.push_back(TalkToMaster());
      break;
    case kToShop: Leave(s, "shop door", kShopX, kShopY, "shop"); break;
    case kChart:
      for (const chart_piece& p : kPieces)
        s.push_back(Drag("chart piece", [p](t5_board*) { return std::pair<int, int>(p.x, p.y); }, p.home_x, p.home_y));
      s.push_back({"sea chart", [](t5_board* b) {
                     return (SlotOf(b, "sea_chart") >= 0 && b->inventory().flights().running() == 0) ||
                            (++gRoute.wait).Over(600);
                   }});
      break;
    case kChest:
      s.push_back(ClickWhenOpen("chest", kChestX, kChestY));
      s.push_back(OpenLock());
      break;
    case kChestPage: ReadNote(s, "crossing_chart", kChestPageX, kChestPageY); break;
    case kCompass:
      s.push_back(ClickToTake("compass", kCompassX, kCompassY, "compass_get"));
      s.push_back(Landed("compass landed", "compass_get"));
      break;
    case kShopToSquare: Leave(s, "shop exit", kExitX, kExitY, "square"); break;
    case kToStation: Leave(s, "station door", kStationX, kStationY, "station"); break;
    case kTrain:
      s.push_back(ClickWhenOpen("first lever", kLeverFirstX, kLeverFirstY));
      s.push_back(ClickWhenOpen("second lever", kLeverSecondX, kLeverSecondY));
      s.push_back(ClickWhenOpen("bell", kBellX, kBellY));
      s.push_back(TrainToPier());
      break;
    case kPierPage: ReadNote(s, "harbour_letter", kPierPageX, kPierPageY); break;
    case kStationToSquare: Leave(s, "station exit", kStationExitX, kStationExitY, "square"); break;
    case kSquareToDeck: Leave(s, "ladder up", kSquareLadderX, kSquareLadderY, "airship2"); break;
    case kCourse:
      s.push_back(DragItem("compass on the binnacle", "compass", kBinnacleX, kBinnacleY));
      s.push_back(DragItem("chart on the binnacle", "sea_chart", kBinnacleX, kBinnacleY));
      s.push_back(TurnToCourse());
      break;
  }
  return s;
}

struct order {
  const char* name;
  std::vector<move> moves;
};
const order kOrders[] = {
    // The note read first, the letter after it; the chest's page left in the chest.
    {"note-first", {kNote, kLetter, kCrank, kToDeck, kSail, kToSquare, kToShop, kChart, kChest, kCompass, kShopToSquare,
                    kSquareToDeck, kCourse}},
    // The logbook left unread until the chest's and the pier's pages are found and the course is
    // set; read last.
    {"note-last", {kCrank, kToDeck, kSail, kToSquare, kMaster, kToShop, kChart, kChest, kChestPage, kCompass,
                   kShopToSquare, kToStation, kTrain, kPierPage, kStationToSquare, kSquareToDeck, kCourse, kToCabin,
                   kNote}},
    // The letter read first; the pier's page the first page found, before any course.
    {"pier-first", {kLetter, kCrank, kToDeck, kSail, kToSquare, kToShop, kChart, kChest, kCompass, kShopToSquare,
                    kToStation, kTrain, kPierPage}},
    // The deck seen before the crank is taken; the course set before any page is found.
    {"course-first", {kToDeck, kToCabin, kCrank, kToDeck, kSail, kToSquare, kToShop, kChart, kChest, kCompass,
                      kShopToSquare, kSquareToDeck, kCourse}},
};

TTutorialHintCloser gHint;
TRouteRunner gRunner(kStepFrames);
std::vector<step> gSteps;

struct run_record {
  int frames = 0;
  std::vector<std::string> wrong;  // what the chart named wrongly, after which move
  int checked = 0;
  bool chart_open = false;
  std::vector<uint32_t> chart_frame;
} gRun;

// Whether the chart names the task: made known and not done, as it lists it once opened (its text
// is written when the chart opens or an objective changes); the pages' line with the count found.
bool Named(const progress_manager& p, const std::string& task, int pages) {
  const p_task* t = p.task(task.c_str());
  if (!t || !t->enabled() || t->completed() || t->is_done()) return false;
  const auto* steps = dynamic_cast<const p_task_multistep*>(t);
  return !steps || steps->current_step() == pages;
}
// The chart's text as read: its markup (tab stops, bold) left out and an objective wrapped over
// several lines read as one.
std::string Readable(const std::string& text) {
  std::string out;
  bool inTag = false;
  for (const char c : text) {
    if (c == '<') inTag = true;
    if (!inTag) out += c == '\n' ? ' ' : c;
    if (c == '>') inTag = false;
  }
  return out;
}
bool InText(const std::string& text, const std::string& task, int pages) {
  std::string line = Label(("task_" + task).c_str());
  if (task == "diary_pages") line += ": " + std::to_string(pages) + " / 3";
  return Readable(text).find(line) != std::string::npos;
}

// A step that compares what the chart names with what the moves so far should have made it name;
// with the chart open, its text too.
step CheckChart(const char* after, const expectation& expected, bool text = false) {
  return {"chart", [after, expected, text](t5_board* b) {
            progress_manager* p = Progress(b);
            if (!p) return false;
            const std::string shown = p->panel_text().c_str();
            ++gRun.checked;
            for (const char* task : kTasks) {
              const bool named = text ? InText(shown, task, expected.pages) : Named(*p, task, expected.pages);
              if (named != expected.Named(task))
                gRun.wrong.push_back(std::string("after ") + after + ", " + task +
                                     (expected.Named(task) ? " is not named" : " is named") + " in '" + shown + "'");
            }
            return true;
          }};
}

std::vector<step> StepsOf(const order& o) {
  std::vector<step> all;
  all.push_back(Play());
  all.push_back({"cabin", [](t5_board* b) { return Playing(b, "airship1"); }});
  all.push_back(CabinOpen());
  expectation expected;
  all.push_back(CheckChart("the start", expected));
  for (move m : o.moves) {
    for (step& s : StepsOf(m)) all.push_back(std::move(s));
    expected.After(m);
    all.push_back(CheckChart(kMoveNames[m], expected));
  }
  // The chart opened by its button, as a player looks at it.
  all.push_back({"chart open", [](t5_board* b) {
                   progress_manager* p = Progress(b);
                   if (p && p->panel_open() && SheetAt(*p, kSheetShownY)) {
                     gRun.chart_open = true;
                     gRun.chart_frame = game_run::ReadFrame();
                     return true;
                   }
                   if (Open(b) && !(p && p->panel_open()) && gRoute.wait % 120 == 0) Click(kChartButtonX, kChartButtonY);
                   ++gRoute.wait;
                   return false;
                 }});
  all.push_back(CheckChart("the chart opened", expected, true));
  return all;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  if (gRunner.Advance(gSteps, GameBoard()) != TRouteRunner::kRunning) TPlatform::Instance()->Quit(0);
}

void Update(float elapsed) { game_run::UpdateWithFrameCap(elapsed, gRun.frames, 50000); }

[[noreturn]] void PlayAndCheck(const order& o) {
  gSteps = StepsOf(o);
  use_fresh_data_folder();
  const int code = RunGameProgram("orders-run-test", game_init_callback, Draw, Update);
  TRunChecks check;
  check(code == 0 && gRunner.Index() == gSteps.size() && gRunner.Stuck().empty(), "the order is played to its end");
  check(gRun.checked == int(o.moves.size()) + 2, "the chart is read after every move and opened at the end");
  for (const std::string& w : gRun.wrong) std::fprintf(stderr, "chart: %s\n", w.c_str());
  check(gRun.wrong.empty(), "after every move the chart names what the moves so far have told of and is not done");
  check(gRun.chart_open, "the chart opens at the end");
  check(game_run::SaveFrame(gRun.chart_frame, (std::string("run-orders-") + o.name + ".png").c_str()),
        "the chart's frame is saved");
  std::fprintf(stderr, "%s: stuck at '%s' after %s; chart read %d times, %zu wrong, fails %d\n", o.name,
               gRunner.Stuck().c_str(), gRunner.Done().c_str(), gRun.checked, gRun.wrong.size(), check.Fails());
  check.Exit();
}

// An order named in the test's output.
void PrintTo(const order& o, std::ostream* out) { *out << o.name; }

class ObjectiveOrdersRun : public ::testing::TestWithParam<order> {};

TEST_P(ObjectiveOrdersRun, TheChartNamesWhatTheOrderHasToldOf) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(PlayAndCheck(GetParam()), ::testing::ExitedWithCode(0), "fails 0");
}

INSTANTIATE_TEST_SUITE_P(Orders, ObjectiveOrdersRun, ::testing::ValuesIn(kOrders),
                         [](const ::testing::TestParamInfo<order>& info) {
                           std::string name;
                           for (const char* c = info.param.name; *c; ++c)
                             if (*c != '-') name += *c;
                           return name;
                         });

}  // namespace
