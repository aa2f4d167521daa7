// Two things a player meets, played by injected SDL input through the game's own callbacks on a
// display of its own (an Xvfb driven through SDL's X11 driver, the game in full screen), at
// 1280 x 1024 and at 1920 x 1080. From the menu the run goes into the cabin and is carried on:
// - to the station: the train stands at its start, waiting, before the bell is rung
//   (station-<w>x<h>-waiting.png); the levers set right and the bell rung, it runs out onto the
//   pier and stands at the pier's end (-pier.png), still there after the square and back, and
//   after the game is left for the menu (it saves) and resumed (-resumed.png);
// - to the deck with the sail and the course set and the storm gone: the pointer rests on the
//   engine telegraph until its tooltip shows, the telegraph is clicked there and the take-off's
//   picture fades in over the deck: no tooltip shows over it while the pointer rests where the
//   telegraph was (deck-<w>x<h>-takeoff.png), and the rope ladder under the picture takes no
//   click.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_mouse.h"
#include "base/game_host.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "board/tooltip_manager.h"
#include "core/app/platform.h"
#include "core/file/stringtable.h"
#include "core/script/script.h"
#include "core/window/window.h"
#include "puzzles/obj_track.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"
// Last: Xlib's macros.
#include "support/screen_run.h"
#include "support/story_route.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;
using namespace screen_run;

// In the station: the levers' bases, the bell, the way out; in the square the station's door.
constexpr int kLever1X = 300, kLever1Y = 638, kLever2X = 300, kLever2Y = 428;
constexpr int kBellX = 880, kBellY = 360;
constexpr int kStationExitX = 512, kStationExitY = 640;
constexpr int kStationDoorX = 410, kStationDoorY = 450;
// A point of the station's sky where nothing takes the pointer.
constexpr int kStationSkyX = 600, kStationSkyY = 150;
// The pause button under the inventory bar.
using story_route::kPauseButtonX, story_route::kPauseButtonY;
// Boxes over the train where it waits (on the main line, its parts at 510 and 550) and where it
// stands after its run (the pier's end, its parts at 833 and 873), clear of the page it brings.
constexpr int kStartLeft = 492, kStartTop = 548, kStartRight = 568, kStartBottom = 572;
constexpr int kPierLeft = 815, kPierTop = 250, kPierRight = 888, kPierBottom = 270;
// Most of the train's picture differs from the rails under it.
constexpr int kTrainPixels = 600;
// On the deck: the engine telegraph.
constexpr int kHelmX = 768, kHelmY = 500;

TTutorialHintCloser gHint;
TRunChecks gChecks;

t5_board* GameBoard() {
  auto* w = cast_window<win_game>(find_window("game_window"));
  return w ? w->board() : nullptr;
}
using story_route::Find;
obj_track* Track(t5_board* b) { return dynamic_cast<obj_track*>(Find(b, "station_track")); }
bool Playing(board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame && !b->change_pending() &&
         !find_window("req_tutorial_window") && !find_window("game_req_window");
}
std::string Label(const char* id) {
  TStringTable* strings = TPlatform::Instance()->GetStringTable();
  return strings ? strings->GetString(id).c_str() : "";
}
void Lua(const char* code) {
  if (TScript* script = game_script()) script->DoLuaString(code);
}
// The train stands at the pier's end: its front on the pier's line (segment 2) at its last point.
bool AtPierEnd(t5_board* b) {
  obj_track* t = b ? Track(b) : nullptr;
  return t && !t->enabled() && t->speed() == 0.0f && t->front().segment == 2 && t->front().x > 870.0f &&
         t->front().y > 255.0f && t->front().y < 265.0f;
}

// ---------------------------------------------------------------------------------------------
// The station's train.

enum station_phase { kMenu, kLoading, kWaiting, kLever1, kLever2, kRun, kAway, kBack, kPause, kMenuAgain, kResumed, kDone };
TRunSteps<station_phase> gStation(kMenu, &gChecks);
TScreenshots gStationShots("station");
TPlayClicker gStationPlay(ClickGame), gResumePlay(ClickGame);
bool gResumed = false;
TFrameSettle gSettle;

// The game's pointer stands at the game point (x, y), within the rounding of a scaled display.
bool PointerOn(int x, int y) {
  return std::fabs(game_mouse_x() - float(x)) <= 1.5f && std::fabs(game_mouse_y() - float(y)) <= 1.5f;
}
// The scene played with nothing over it and the pointer moved away into its sky (once, as the
// phase begins), its frame then settled (gSettle.Frame()); the run fails with why when it does
// not come.
bool SettledAway(t5_board* b, const char* scene, const char* why) {
  if (Playing(b, scene) && gStation.Once()) {
    gSettle.Reset();
    MoveGame(kStationSkyX, kStationSkyY);
  }
  return gStation.UntilSettled(gSettle, Playing(b, scene) && !b->fade_shown() && PointerOn(kStationSkyX, kStationSkyY),
                               4000, why);
}

struct station_record {
  bool waiting_state = false;      // the board: the train stands at its start, no lamp
  std::vector<uint32_t> waiting;   // the frame before the bell
  std::vector<uint32_t> pier;      // the frame after the run
  int stopped_at = -1;             // the frame of the run's phase the train stopped on
  bool finished = false, pier_state = false, back_state = false, resumed_state = false;
  int start_drawn = -1, pier_drawn = -1, back_drawn = -1, resumed_drawn = -1;
} gTrain;

void StationDraw() {
  gStationShots.Take(gChecks);
  game_draw_callback();
  gHint.Step();
  t5_board* b = GameBoard();
  switch (gStation.Now()) {
    case kMenu:
      if (PlayUntilBoard(gStation, gStationPlay)) gStation.Next(kLoading);
      return;
    case kLoading:
      if (Playing(b, "airship1")) {
        b->change_scene("station", false, false, false);
        return gStation.Next(kWaiting);
      }
      if (gStation.Over(4000)) gStation.Fail("the cabin was not reached");
      return;
    case kWaiting: {
      // The station on screen with the pointer away in the sky.
      if (!SettledAway(b, "station", "the station was not reached")) return;
      obj_track* t = Track(b);
      object* lamp = Find(b, "part_train");
      gTrain.waiting_state = t && !t->enabled() && t->speed() == 0.0f && t->front().segment == 21 &&
                             std::fabs(t->front().x - 510.0f) < 0.5f && std::fabs(t->rear().x - 550.0f) < 0.5f &&
                             std::fabs(t->front().y - 560.0f) < 0.5f && lamp && !lamp->is_active();
      gTrain.waiting = gSettle.Frame();
      gStationShots.Ask("waiting");
      ClickGame(kLever1X, kLever1Y);
      return gStation.Next(kLever1);
    }
    // Each lever switches at its click: the next click once the game's pointer stands where the
    // click was given (the click taken).
    case kLever1:
      if (!gStation.Until(PointerOn(kLever1X, kLever1Y), 3000, "the first lever's click was not taken")) return;
      ClickGame(kLever2X, kLever2Y);
      return gStation.Next(kLever2);
    case kLever2:
      if (!gStation.Until(PointerOn(kLever2X, kLever2Y), 3000, "the second lever's click was not taken")) return;
      ClickGame(kBellX, kBellY);
      return gStation.Next(kRun);
    case kRun: {
      obj_track* t = Track(b);
      const bool running = t && (t->enabled() || t->speed() > 0.0f);
      if (running) gStation.ToPart(1);  // the train has run
      if (gStation.Part() == 0) return void(gStation.Until(false, 600, "the bell did not send the train off"));
      if (running) return void(gStation.Until(false, 3000, "the train did not stop"));
      // Stopped: the pointer leaves the bell, and the page the train brought fades in beside it.
      if (gStation.Once()) {
        gTrain.finished = std::string(b->last_description().c_str()) == Label("station_done");
        gSettle.Reset();
        MoveGame(kStationSkyX, kStationSkyY);
      }
      object* page = Find(b, "harbour_letter");
      if (!gStation.UntilSettled(gSettle,
                                 PointerOn(kStationSkyX, kStationSkyY) && page && page->is_active() &&
                                     page->get_fade().is_completed(),
                                 3000, "the page the train brought did not come"))
        return;
      gTrain.pier_state = AtPierEnd(b);
      gTrain.pier = gSettle.Frame();
      gTrain.start_drawn = Changed(gTrain.waiting, gTrain.pier, kStartLeft, kStartTop, kStartRight, kStartBottom);
      gTrain.pier_drawn = Changed(gTrain.waiting, gTrain.pier, kPierLeft, kPierTop, kPierRight, kPierBottom);
      gStationShots.Ask("pier");
      return gStation.Next(kAway);
    }
    case kAway:
      // Out to the square, the exit clicked again every 60 frames while the station stays.
      if (Playing(b, "square") && !b->fade_shown()) return gStation.Next(kBack);
      if (Playing(b, "station") && !gStationShots.Pending() && gStation.Again(60)) ClickGame(kStationExitX, kStationExitY);
      gStation.Until(false, 4000, "the square was not reached");
      return;
    case kBack:
      // And back into the station by its door.
      if (!b->current_scene_name().IsEmpty() && b->current_scene_name() != "square") {
        if (!SettledAway(b, "station", "the station was not reached again")) return;
        gTrain.back_state = AtPierEnd(b);
        gTrain.back_drawn = Changed(gTrain.pier, gSettle.Frame(), kPierLeft, kPierTop, kPierRight, kPierBottom);
        return gStation.Next(kPause);
      }
      if (Playing(b, "square") && !b->fade_shown() && gStation.Again(60)) ClickGame(kStationDoorX, kStationDoorY);
      gStation.Until(false, 4000, "the station was not reached again");
      return;
    case kPause:
      // The game left through the pause screen, each click given again while its window stays.
      if (find_window("pause_window")) return gStation.Next(kMenuAgain);
      if (Playing(b, "station") && Ready("game_pause") && gStation.Again(60)) ClickGame(kPauseButtonX, kPauseButtonY);
      gStation.Until(false, 3000, "the pause screen did not open");
      return;
    case kMenuAgain:
      if (!GameBoard() && MenuTakesClicks()) return gStation.Next(kResumed);
      if (find_window("pause_window") && Ready("pause_menu") && gStation.Again(60)) ClickGame(kMenuX, kMenuY);
      gStation.Until(false, 4000, "the menu did not come back");
      return;
    case kResumed:
      if (!gResumed) {
        if (PlayUntilBoard(gStation, gResumePlay)) gResumed = true;
        return;
      }
      if (!SettledAway(b, "station", "the game did not resume in the station")) return;
      gTrain.resumed_state = AtPierEnd(b);
      gTrain.resumed_drawn = Changed(gTrain.pier, gSettle.Frame(), kPierLeft, kPierTop, kPierRight, kPierBottom);
      gStationShots.Ask("resumed");
      return gStation.Next(kDone);
    case kDone:
      // Once the last screenshot is taken.
      if (!gStationShots.Pending()) TPlatform::Instance()->Quit(0);
      return;
  }
}

void StationUpdate(float elapsed) { UpdateWithFrameCap(elapsed, gStation.Frames(), 30000); }

[[noreturn]] void PlayStation(int w, int h) {
  const int code = RunOnScreen(gHint, "station-test", StationDraw, StationUpdate);
  TRunChecks& check = gChecks;
  check(code == 0 && gStation.Now() == kDone, "the run ends with code 0 after the resume");
  check(gStationShots.Count() == 3, "the waiting train, the train at the pier and the resumed station are captured");
  check(gTrain.waiting_state, "before the bell the train stands at its start without its lamp");
  check(gTrain.start_drawn > kTrainPixels, "the train is drawn standing at its start before the bell");
  check(gTrain.finished, "the train reaches the pier");
  check(gTrain.pier_state, "after its run the train stands at the pier's end");
  check(gTrain.pier_drawn > kTrainPixels, "the train is drawn standing at the pier's end");
  check(gTrain.back_state && gTrain.back_drawn >= 0 && gTrain.back_drawn < kTrainPixels / 10,
        "back from the square the train is drawn where it stood");
  check(gTrain.resumed_state && gTrain.resumed_drawn >= 0 && gTrain.resumed_drawn < kTrainPixels / 10,
        "after a save and resume the train is drawn where it stood");
  const std::string log = ReadRunLog();
  check(log.find("Lua error") == std::string::npos, "the run's log holds no script error");
  std::fprintf(stderr, "%dx%d: phase %d, start %d px, pier %d px, back %d px, resumed %d px, fails %d\n", w, h,
               int(gStation.Now()), gTrain.start_drawn, gTrain.pier_drawn, gTrain.back_drawn, gTrain.resumed_drawn,
               check.Fails());
  check.Exit();
}

TEST(StationDeckRun, TheTrainIsSeenStandingBeforeAndAfterItsRun) {
  PlayOnScreens({{1280, 1024}, {1920, 1080}}, PlayStation);
}

// ---------------------------------------------------------------------------------------------
// The take-off over the deck.

enum deck_phase { kDeckMenu, kDeckLoading, kDeck, kTip, kTakeOff, kCovered, kLadder, kDeckDone };
TRunSteps<deck_phase> gDeck(kDeckMenu, &gChecks);
TScreenshots gDeckShots("deck");
TPlayClicker gDeckPlay(ClickGame);

struct deck_record {
  bool tip_shown = false;
  bool covered = false;        // the take-off's picture has faded in
  int tooltip_frames = 0;      // frames of the take-off with a tooltip drawn
  int tooltip_state = -1;      // the tooltip's state once the picture is in
  bool still_on_deck = false;  // the ladder under the picture took no click
} gTakeOff;

void DeckDraw() {
  gDeckShots.Take(gChecks);
  game_draw_callback();
  gHint.Step();
  t5_board* b = GameBoard();
  // The take-off ends the game some seconds on: the checks are done before.
  if (gDeck.Now() > kDeckLoading && gDeck.Now() < kDeckDone && !b) return gDeck.Fail("the game ended before the checks");
  switch (gDeck.Now()) {
    case kDeckMenu:
      if (PlayUntilBoard(gDeck, gDeckPlay)) gDeck.Next(kDeckLoading);
      return;
    case kDeckLoading:
      if (Playing(b, "airship1")) {
        // The repairs done: the sail set, the course set, the three pages found and the storm gone.
        Lua("lv_g.sail_set = true; lv_g.course_set = true; lv_g.pages = 3; lv_g.storm_clear = true; lv_g.met_master = true");
        b->change_scene("airship2", false, false, false);
        return gDeck.Next(kDeck);
      }
      if (gDeck.Over(4000)) gDeck.Fail("the cabin was not reached");
      return;
    case kDeck:
      if (!gDeck.Until(Playing(b, "airship2") && !b->fade_shown(), 4000, "the deck was not reached")) return;
      MoveGame(kHelmX, kHelmY);
      return gDeck.Next(kTip);
    case kTip: {
      tooltip_manager& t = b->tooltip();
      if (t.state() != tooltip_manager::kShown) return gDeck.Over(3000) ? gDeck.Fail("no tooltip over the telegraph") : void();
      gTakeOff.tip_shown = std::string(t.shown_text().c_str()) == Label("airship2_helm_tip");
      ClickGame(kHelmX, kHelmY);
      return gDeck.Next(kTakeOff);
    }
    case kTakeOff: {
      // From the click on, while the picture comes in and stays, the pointer rests where the
      // telegraph was.
      tooltip_manager& t = b->tooltip();
      object* sky = Find(b, "takeoff_sky");
      const bool coming = sky && sky->is_active();
      if (coming && t.alpha() > 0.0f) ++gTakeOff.tooltip_frames;
      if (!(coming && sky->get_fade().is_completed())) return gDeck.Over(600) ? gDeck.Fail("the take-off did not come") : void();
      gTakeOff.covered = true;
      gTakeOff.tooltip_state = t.state();
      gDeckShots.Ask("takeoff");
      return gDeck.Next(kCovered);
    }
    case kCovered:
      if (b->tooltip().alpha() > 0.0f) ++gTakeOff.tooltip_frames;
      // Once the take-off's screenshot is taken.
      if (gDeckShots.Pending()) return;
      ClickGame(kLadderX, kLadderY);
      return gDeck.Next(kLadder);
    case kLadder:
      if (b->tooltip().alpha() > 0.0f) ++gTakeOff.tooltip_frames;
      // The click taken: the game's pointer stands on the ladder.
      if (!gDeck.Until(PointerOn(kLadderX, kLadderY), 3000, "the click on the ladder was not taken")) return;
      gTakeOff.still_on_deck = b->current_scene_name() == "airship2" && !b->change_pending();
      return gDeck.Next(kDeckDone);
    case kDeckDone:
      if (!gDeckShots.Pending()) TPlatform::Instance()->Quit(0);
      return;
  }
}

void DeckUpdate(float elapsed) { UpdateWithFrameCap(elapsed, gDeck.Frames(), 30000); }

[[noreturn]] void PlayDeck(int w, int h) {
  const int code = RunOnScreen(gHint, "deck-test", DeckDraw, DeckUpdate);
  TRunChecks& check = gChecks;
  check(code == 0 && gDeck.Now() == kDeckDone, "the run ends with code 0 on the deck");
  check(gDeckShots.Count() == 1, "the take-off is captured");
  check(gTakeOff.tip_shown, "the telegraph's tooltip shows while the pointer rests on it");
  check(gTakeOff.covered, "the take-off's picture fades in over the deck");
  check(gTakeOff.tooltip_state == tooltip_manager::kHidden && gTakeOff.tooltip_frames == 0,
        "no tooltip shows over the take-off where the telegraph was");
  check(gTakeOff.still_on_deck, "the ladder under the take-off takes no click");
  const std::string log = ReadRunLog();
  check(log.find("Lua error") == std::string::npos, "the run's log holds no script error");
  std::fprintf(stderr, "%dx%d: phase %d, tooltip state %d, frames with a tooltip %d, fails %d\n", w, h,
               int(gDeck.Now()), gTakeOff.tooltip_state, gTakeOff.tooltip_frames, check.Fails());
  check.Exit();
}

TEST(StationDeckRun, NoTooltipShowsOverTheTakeOff) { PlayOnScreens({{1280, 1024}, {1920, 1080}}, PlayDeck); }

}  // namespace
