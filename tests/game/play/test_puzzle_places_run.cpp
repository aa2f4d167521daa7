// The running game's other puzzles played by injected SDL mouse input through its own callbacks,
// window scripts and the offscreen device. From the main menu "play" opens the cabin (its
// first-visit hint closed as a player does): the captain's note on the table opens over the
// darkened cabin (run-places-note.png), a click closes it and it flies into the diary; the
// lantern's power and jewel piece, shaken out by a touch of the lantern, fly to the stats panel.
// Up on the deck the telescope shows the night sky: the peephole brought over the Kite matches
// it (run-places-kite.png) and the jewel piece at its heart flies to the panel. Down in the
// square the gust's power and a jewel piece are taken the same way. In the station the levers set right send
// the train out onto the pier (run-places-train.png), the yard's ground showing around the help
// lens at the lower left as it does beside it (nothing dark is painted behind the lens); in the
// shop the chest's coded lock opens
// on its word (run-places-lock.png). Requesters that the stats open are closed by their button.
// The log of the whole run names no missing file, label, sound or script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_mouse.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/file/stringtable.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "persist/diary_progress.h"
#include "puzzles/obj_coded.h"
#include "puzzles/obj_note.h"
#include "puzzles/obj_tele.h"
#include "puzzles/obj_track.h"
#include "stats/stat_tirel5.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/sdl_click.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

using namespace demo_points;
using namespace story_route;
using game_run::find_window;
using game_run::SaveFrame;
constexpr int kNoteX = 522, kNoteY = 512;
constexpr int kPowerX = 400, kPowerY = 270, kJewelX = 520, kJewelY = 280;
constexpr int kTelescopeX = 480, kTelescopeY = 397;  // on the tube
constexpr int kKiteX = 303, kKiteY = 313, kKiteJewelX = 300, kKiteJewelY = 316;
constexpr int kTelescopeExitX = 890, kTelescopeExitY = 640;
constexpr int kGustX = 560, kGustY = 630, kSquareJewelX = 960, kSquareJewelY = 440;
constexpr int kStationX = 410, kStationY = 450;
constexpr int kLeverFirstX = 300, kLeverFirstY = 638, kLeverSecondX = 300, kLeverSecondY = 428;  // their bases
constexpr int kBellX = 880, kBellY = 360, kStationExitX = 512, kStationExitY = 640;
constexpr int kShopX = 500, kShopY = 395, kChestX = 880, kChestY = 300;

struct run_record {
  int frames = 0;
  bool note_opened = false;
  bool note_in_diary = false;
  bool note_gone = false;
  bool lantern_owned = false;
  bool kite_matched = false;
  int32_t pool_before_kite = -1, pool_after_kite = -1;
  bool gust_owned = false;
  bool train_finished = false;
  std::vector<uint32_t> note_frame, kite_frame, train_frame;
} gRun;
// A step that has not come about within its frames (a paced limit) stops the run.
constexpr int kStepFrames = 6000;
TRouteRunner gRunner(kStepFrames);

// The mean of a colour channel (shift 16 red, 8 green, 0 blue) over a box of the frame.
int MeanChannel(const std::vector<uint32_t>& f, int x0, int y0, int x1, int y1, int shift) {
  if (f.size() != size_t(kWidth) * kHeight) return -1;
  long sum = 0, n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x, ++n) sum += long((f[size_t(y) * kWidth + size_t(x)] >> shift) & 0xFF);
  return n ? int(sum / n) : -1;
}
void MoveTo(int x, int y) { game_run::Mouse(SDL_MOUSEMOTION, x, y); }

stat_tirel5* Stats(t5_board* b) {
  for (game_manager* m : b->managers())
    if (auto* s = dynamic_cast<stat_tirel5*>(m)) return s;
  return nullptr;
}

// Notes whether the stat is owned once its power has landed.
step Owned(const char* name, const char* stat, bool* owned) {
  return {name, [=](t5_board* b) {
            *owned = Stats(b) && Stats(b)->find_stat(stat);
            return true;
          }};
}

std::vector<step> Steps() {
  std::vector<step> s;
  s.push_back(Play());
  s.push_back(Enter("airship1"));
  // The first-visit hint has come and been closed before the cabin is played.
  s.push_back({"hint closed", [](t5_board* b) {
                 if (find_window("req_tutorial_window")) gRoute.part = 1;  // the hint seen
                 return Open(b) && (gRoute.part == 1 || (++gRoute.wait).Over(600));
               }});
  s.push_back(ClickWhenOpen("note", kNoteX, kNoteY));
  s.push_back({"note open", [](t5_board* b) {
                 auto* note = dynamic_cast<obj_note*>(Find(b, "captain_note"));
                 if (!note) return true;
                 if (!note->is_running() || note->animating()) return (++gRoute.wait).Over(600);
                 gRun.note_opened = b->states().root_id() != kStateGame;
                 gRun.note_frame = ReadFrame();
                 Click(512, 346);
                 return true;
               }});
  s.push_back({"note read", [](t5_board* b) {
                 auto* note = dynamic_cast<obj_note*>(Find(b, "captain_note"));
                 if (note && note->is_active() && !(++gRoute.wait).Over(600)) return false;
                 gRun.note_gone = note && !note->is_active();
                 gRun.note_in_diary = diary_progress::instance() && diary_progress::instance()->note_enabled("captain_note");
                 return true;
               }});
  s.push_back(ClickWhenOpen("lantern", kLanternX, kLanternY));
  s.push_back(ClickToTake("lantern's power", kPowerX, kPowerY, "lantern_power"));
  s.push_back(ClickToTake("lantern's jewel", kJewelX, kJewelY, "lantern_jewel"));
  s.push_back(Landed("lantern's pieces landed", "lantern_jewel"));
  s.push_back(Owned("lantern owned", "lantern", &gRun.lantern_owned));
  // The power found and the first full power.
  s.push_back(RequestersClosed(2));
  s.push_back(ClickToLeave("cabin door", kDoorX, kDoorY));
  s.push_back(Enter("airship2"));
  s.push_back(ClickToLeave("telescope", kTelescopeX, kTelescopeY));
  s.push_back(Enter("ce_telescope"));
  s.push_back({"kite", [](t5_board* b) {
                 auto* sky = dynamic_cast<obj_tele*>(Find(b, "sky"));
                 if (gRoute.wait == 0 && Stats(b)) gRun.pool_before_kite = Stats(b)->mana_pool();
                 // The pointer moves over the sky, then, once there, onto the Kite.
                 if (gRoute.wait++ == 0) MoveTo(600, 500);
                 if (gRoute.part == 0 && std::fabs(game_mouse_x() - 600.0f) <= 1.5f &&
                     std::fabs(game_mouse_y() - 500.0f) <= 1.5f) {
                   gRoute.part = 1;  // over the sky
                   MoveTo(kKiteX, kKiteY);
                 }
                 if ((!sky || !sky->matching()) && !gRoute.wait.Over(600)) return false;
                 gRun.kite_matched = sky && sky->matching();
                 return true;
               }});
  s.push_back({"kite frame", [](t5_board* b) {
                 // The jewel piece the Kite shows, faded in.
                 object* o = Find(b, "kite_jewel");
                 if (!(o && o->is_active() && o->get_fade().is_completed()) && !(++gRoute.wait).Over(600)) return false;
                 gRun.kite_frame = ReadFrame();
                 Click(kKiteJewelX, kKiteJewelY);
                 return true;
               }});
  s.push_back({"kite jewel", [](t5_board* b) {
                 object* o = Find(b, "kite_jewel");
                 if (o && o->is_active() && !(++gRoute.wait).Over(600)) return false;
                 if (Stats(b)) gRun.pool_after_kite = Stats(b)->mana_pool();
                 return true;
               }});
  s.push_back(ClickToLeave("telescope exit", kTelescopeExitX, kTelescopeExitY));
  s.push_back(Enter("airship2"));
  s.push_back(ClickToLeave("ladder", kLadderX, kLadderY));
  s.push_back(Enter("square"));
  s.push_back(ClickToTake("gust", kGustX, kGustY, "gust_power"));
  s.push_back(Landed("gust landed", "gust_power"));
  s.push_back(Owned("gust owned", "gust", &gRun.gust_owned));
  // The power found.
  s.push_back(RequestersClosed(3));
  s.push_back(ClickToTake("square jewel", kSquareJewelX, kSquareJewelY, "square_jewel"));
  s.push_back(Landed("square jewel landed", "square_jewel"));
  s.push_back(ClickToLeave("station door", kStationX, kStationY));
  s.push_back(Enter("station"));
  // The levers switch at each click: each is clicked once.
  s.push_back(ClickWhenOpen("first lever", kLeverFirstX, kLeverFirstY));
  s.push_back(ClickWhenOpen("second lever", kLeverSecondX, kLeverSecondY));
  s.push_back(ClickWhenOpen("bell", kBellX, kBellY));
  s.push_back({"train", [](t5_board* b) {
                 // The train's frame once it runs; then the run over.
                 auto* track = dynamic_cast<obj_track*>(Find(b, "station_track"));
                 const bool running = track && (track->enabled() || track->speed() > 0.0f);
                 ++gRoute.wait;
                 if (running && gRoute.part == 0) gRun.train_frame = ReadFrame();
                 if (running) gRoute.part = 1;  // the train has run
                 if ((gRoute.part == 0 || running) && !gRoute.wait.Over(3000)) return false;
                 if (TStringTable* strings = TPlatform::Instance()->GetStringTable())
                   gRun.train_finished = b->last_description() == strings->GetString("station_done");
                 return true;
               }});
  s.push_back(ClickToLeave("station exit", kStationExitX, kStationExitY));
  s.push_back(Enter("square"));
  s.push_back(ClickToLeave("shop door", kShopX, kShopY));
  s.push_back(Enter("shop"));
  s.push_back(ClickWhenOpen("chest", kChestX, kChestY));
  s.push_back(OpenLock());
  return s;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  static const std::vector<step> steps = Steps();
  win_game* w = game_window();
  switch (gRunner.Advance(steps, w ? w->board() : nullptr)) {
    case TRouteRunner::kRunning: return;
    case TRouteRunner::kDone: return TPlatform::Instance()->Quit(0);
    case TRouteRunner::kStuck: return TPlatform::Instance()->Quit(3);
  }
}

void Update(float elapsed) { game_run::UpdateWithFrameCap(elapsed, gRun.frames, 12000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("places-run-test", game_init_callback, Draw, Update);
  TRunChecks check;
  check(code == 0 && gRunner.Stuck().empty(), "the run ends with code 0 after its last step");
  check(gRun.note_opened, "the note opens with the game in its break");
  check(SaveFrame(gRun.note_frame, "run-places-note.png"), "the open note's frame is saved");
  check(gRun.note_gone && gRun.note_in_diary, "the closed note flies into the diary and leaves the cabin");
  check(gRun.lantern_owned, "the lantern's power flies to the panel and is owned");
  check(gRun.kite_matched, "the peephole over the Kite matches it");
  check(SaveFrame(gRun.kite_frame, "run-places-kite.png"), "the Kite's frame is saved");
  check(gRun.pool_before_kite >= 0 && gRun.pool_after_kite == gRun.pool_before_kite + 1,
        "the Kite's jewel piece goes into the mana pool");
  check(gRun.gust_owned, "the square's power is owned");
  check(gRun.train_finished, "the train reaches the pier");
  check(SaveFrame(gRun.train_frame, "run-places-train.png"), "the train's frame is saved");
  // Below the help lens's ring at the screen's edge, and the ground at the same height beside it.
  bool ground_around_lens = true;
  for (int shift : {16, 8, 0}) {
    const int under = MeanChannel(gRun.train_frame, 0, 648, 10, 664, shift);
    const int beside = MeanChannel(gRun.train_frame, 120, 648, 130, 664, shift);
    std::fprintf(stderr, "station: channel %d under the lens %d, beside %d\n", shift, under, beside);
    ground_around_lens = ground_around_lens && under >= 0 && std::abs(under - beside) < 12;
  }
  check(ground_around_lens, "the station's ground shows around the help lens as beside it");
  check(gRoute.lock_opened, "the chest's lock opens on its word");
  check(SaveFrame(gRoute.lock_frame, "run-places-lock.png"), "the lock's frame is saved");
  std::string log;
  if (const char* data = std::getenv("XDG_DATA_HOME")) {
    std::ifstream in(std::string(data) + "/Kestrio/places-run-test/logfile.txt");
    std::stringstream text;
    text << in.rdbuf();
    log = text.str();
  }
  check(!log.empty(), "the run's log is read");
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    for (const char* missing : {"Missing string", "not found", "Failed to find", "Failed to run script", "Failed to load",
                                "cannot open", "Cannot open", "no image for", "did not run", "did not load"}) {
      if (line.find(missing) == std::string::npos) continue;
      std::fprintf(stderr, "missing content: %s\n", line.c_str());
      check(false, "the log names no missing file, label, sound or script");
    }
  }
  std::fprintf(stderr, "code %d, stuck at '%s', steps: %s fails %d\n", code, gRunner.Stuck().c_str(),
               gRunner.Done().c_str(), check.Fails());
  check.Exit();
}

TEST(PuzzlePlacesRun, TheOtherPuzzlesArePlayedInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
