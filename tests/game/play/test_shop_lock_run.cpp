// The chest's lock in the chandler's shop over a save and a resume, played by injected SDL input
// through the game's own callbacks on a display of its own (an Xvfb driven through SDL's X11
// driver, the game in full screen), at 1280 x 1024 and at 1920 x 1080. From the menu the run
// goes into the cabin and is carried on to the shop. With the lock away, the pointer resting
// on the chart's table just below where the lock's panel reaches shows the table's tip. A click
// on the chest brings the lock up: its panel's rim, over the table's top edge, takes the
// pointer (no tip shows there, and a click there leaves the lock up), and a click on a coded
// letter selects it (shop-<w>x<h>-lock-up.png); a symbol is placed on it. The pause screen's
// "Main menu" saves the game and the menu comes back; "Play" resumes it in the shop with the
// lock up as it was, the same coded letters and the symbol placed, its rim still covering the
// table and its letters taking clicks (-resumed.png). Out to the square and back, the lock is
// up still with the coded letters it showed (-back.png).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "board/tooltip_manager.h"
#include "core/app/platform.h"
#include "core/window/window.h"
#include "objects/object.h"
#include "objects/object_registry.h"
#include "puzzles/obj_coded.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"
// Last: Xlib's macros.
#include "support/screen_run.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;
using namespace screen_run;

// In the shop: the chest, the lock panel's lower rim over the chart table's top edge, a point
// where nothing takes the pointer, the way out; in the square the shop's door.
constexpr int kChestX = 880, kChestY = 300;
constexpr int kRimX = 512, kRimY = 430;
constexpr int kAwayX = 5, kAwayY = 5;
constexpr int kShopExitX = 936, kShopExitY = 46;
constexpr int kShopDoorX = 500, kShopDoorY = 395;
// The pause button under the inventory bar.
constexpr int kPauseButtonX = 966, kPauseButtonY = 722;

TTutorialHintCloser gHint;
TRunChecks gChecks;

t5_board* GameBoard() {
  auto* w = cast_window<win_game>(find_window("game_window"));
  return w ? w->board() : nullptr;
}
object* Find(t5_board* b, const char* name) { return b->registry()->find(b->get_current_scene(), name); }
bool Active(t5_board* b, const char* name) {
  object* o = Find(b, name);
  return o && o->is_active();
}
// Clicks a point of the lock given as its positions are, from its top-left corner.
void ClickLock(obj_coded* lock, float x, float y) {
  float cx = 0.0f, cy = 0.0f;
  lock->get_corner(&cx, &cy);
  ClickGame(int(cx + x), int(cy + y));
}
bool Playing(board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame && !b->change_pending() &&
         !find_window("req_tutorial_window") && !find_window("game_req_window");
}

// What the shop shows at a time of the run: the lock's three parts, whether the table's tip
// showed with the pointer resting on the rim's place, whether the lock stayed up after a click
// there, and whether a click on the lock's first coded letter then selected it.
struct shop_look {
  bool lock = false, panel = false, rim = false;
  bool tip = false;
  bool up_after_click = false;
  bool selects = false;
  std::vector<int32_t> codes;  // the coded letters shown
  std::vector<str> guesses;    // and the symbols placed on them
};

enum phase {
  kMenu, kShop, kTableTip, kChest, kUpLook, kPlace, kCovered, kPause, kMenuAgain, kResumed, kResumedLook, kSquare, kBack,
  kBackLook, kDone
};
TRunSteps<phase> gSteps(kMenu, &gChecks);
TCabinEntry gCabin(gHint, ClickGame);
TScreenshots gShots("shop");

struct run_record {
  int tip_frames = -1;  // the frames the table's tip took to show with the lock away
  shop_look up, resumed, back;
  std::vector<int32_t> placed_codes;
  std::vector<str> placed;  // the guesses once a symbol was placed, before the save
} gRun;

// The look of the shop, taken over the frames of a step: the pointer rests on the rim's place
// (three times as long as the table's tip took to show with the lock away), clicks there, then
// clicks the lock's first coded letter (the screenshot shot shows it selected) and clicks it
// again, which leaves the lock as it was. True once taken.
bool LookAtRim(t5_board* b, shop_look& look, const char* shot) {
  const int f = gSteps.PhaseFrames();
  const int rest = 3 * std::max(gRun.tip_frames, 20);
  if (f == 1) MoveGame(kAwayX, kAwayY);
  if (f == 10) MoveGame(kRimX, kRimY);
  if (f > 10 && f <= 10 + rest && b->tooltip().state() == tooltip_manager::kShown) look.tip = true;
  if (f == 10 + rest) {
    look.lock = Active(b, "chest_lock");
    look.panel = Active(b, "lock_panel");
    look.rim = Active(b, "lock_rim");
    ClickGame(kRimX, kRimY);
  }
  auto* lock = dynamic_cast<obj_coded*>(Find(b, "chest_lock"));
  if (f == 30 + rest) {
    look.up_after_click = lock && lock->is_active();
    if (lock) {
      look.codes = lock->codes();
      look.guesses = lock->guesses();
    }
  }
  if (f == 30 + rest || f == 50 + rest) {
    for (size_t n = 0; lock && n < lock->codes().size(); ++n) {
      if (lock->codes()[n] < 0) continue;
      float x = 0.0f, y = 0.0f;
      lock->guess_position(int32_t(n), &x, &y);
      if (f == 50 + rest) {
        look.selects = lock->selection_active();
        gShots.Ask(shot);
      }
      ClickLock(lock, x, y);
      break;
    }
  }
  if (f < 70 + rest) return false;
  MoveGame(kAwayX, kAwayY);
  return true;
}

void Draw() {
  gShots.Take(gChecks);
  game_draw_callback();
  gHint.Step();
  t5_board* b = GameBoard();
  const int f = gSteps.PhaseFrames();
  switch (gSteps.Now()) {
    case kMenu:
      if (!gCabin.Step(gSteps)) return;
      b->change_scene("shop", false, false, false);
      return gSteps.Next(kShop);
    case kShop:
      if (!gSteps.Until(Playing(b, "shop"), 4000, "the shop was not reached")) return;
      if (f < 30) return;
      MoveGame(kAwayX, kAwayY);
      return gSteps.Next(kTableTip);
    case kTableTip:
      // The lock away: the table's tip shows with the pointer resting where the rim will be.
      if (f == 10) MoveGame(kRimX, kRimY);
      if (f <= 10) return;
      if (!gSteps.Until(b->tooltip().state() == tooltip_manager::kShown, 3000, "no tip over the table")) return;
      gRun.tip_frames = f - 10;
      MoveGame(kAwayX, kAwayY);
      ClickGame(kChestX, kChestY);
      return gSteps.Next(kChest);
    case kChest:
      if (!gSteps.Until(Active(b, "chest_lock"), 600, "the chest did not show its lock")) return;
      return gSteps.Next(kUpLook);
    case kUpLook:
      if (!LookAtRim(b, gRun.up, "lock-up")) return;
      return gSteps.Next(kPlace);
    case kPlace: {
      // The first coded letter selected, then the grid's first symbol placed on it.
      auto* lock = dynamic_cast<obj_coded*>(Find(b, "chest_lock"));
      if (!lock) return gSteps.Fail("the lock went");
      float x = 0.0f, y = 0.0f;
      if (f == 1) {
        for (size_t n = 0; n < lock->codes().size(); ++n)
          if (lock->codes()[n] >= 0) {
            lock->guess_position(int32_t(n), &x, &y);
            ClickLock(lock, x, y);
            break;
          }
      }
      if (f == 20) {
        if (!lock->selection_active()) return gSteps.Fail("the first coded letter was not selected");
        lock->cell_position(0, &x, &y);
        ClickLock(lock, x, y);
      }
      if (f < 40) return;
      gRun.placed_codes = lock->codes();
      gRun.placed = lock->guesses();
      return gSteps.Next(kCovered);
    }
    case kCovered:
      if (f < 3) return;
      ClickGame(kPauseButtonX, kPauseButtonY);
      return gSteps.Next(kPause);
    case kPause:
      if (!gSteps.Until(find_window("pause_window") != nullptr, 3000, "the pause screen did not open")) return;
      if (f < 30) return;
      ClickGame(kMenuX, kMenuY);
      return gSteps.Next(kMenuAgain);
    case kMenuAgain:
      if (!gSteps.Until(!GameBoard() && find_window("menu_window"), 4000, "the menu did not come back")) return;
      if (f < 30) return;
      ClickGame(kPlayX, kPlayY);
      return gSteps.Next(kResumed);
    case kResumed:
      if (!gSteps.Until(Playing(b, "shop"), 4000, "the game did not resume in the shop")) return;
      if (f < 30) return;
      return gSteps.Next(kResumedLook);
    case kResumedLook:
      if (!LookAtRim(b, gRun.resumed, "resumed")) return;
      ClickGame(kShopExitX, kShopExitY);
      return gSteps.Next(kSquare);
    case kSquare:
      if (!gSteps.Until(Playing(b, "square"), 4000, "the square was not reached")) return;
      if (f < 30) return;
      ClickGame(kShopDoorX, kShopDoorY);
      return gSteps.Next(kBack);
    case kBack:
      if (!gSteps.Until(Playing(b, "shop"), 4000, "the shop was not reached again")) return;
      if (f < 30) return;
      return gSteps.Next(kBackLook);
    case kBackLook:
      if (!LookAtRim(b, gRun.back, "back")) return;
      return gSteps.Next(kDone);
    case kDone:
      if (f == 3) TPlatform::Instance()->Quit(0);
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

void Print(int w, int h, const char* when, const shop_look& l) {
  std::fprintf(stderr, "%dx%d %s: lock %d panel %d rim %d, tip %d, up after a click on the rim %d, selects %d\n", w,
               h, when, l.lock ? 1 : 0, l.panel ? 1 : 0, l.rim ? 1 : 0, l.tip ? 1 : 0, l.up_after_click ? 1 : 0,
               l.selects ? 1 : 0);
}

[[noreturn]] void Play(int w, int h) {
  const int code = RunOnScreen(gHint, "shop-lock-test", Draw, Update);
  TRunChecks& check = gChecks;
  std::fprintf(stderr, "%dx%d: phase %d (%s), tip after %d frames\n", w, h, int(gSteps.Now()),
               gSteps.Failure().c_str(), gRun.tip_frames);
  Print(w, h, "up", gRun.up);
  Print(w, h, "resumed", gRun.resumed);
  Print(w, h, "back", gRun.back);
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 back in the shop");
  check(gShots.Count() == 3, "the lock up, the resumed shop and the shop come back to are captured");
  check(gRun.tip_frames > 0, "with the lock away the table shows its tip where the panel's rim reaches");
  const struct {
    const char* when;
    const shop_look& look;
  } kLooks[] = {{"with the lock up", gRun.up}, {"after a save and resume", gRun.resumed}, {"back from the square", gRun.back}};
  for (const auto& [when, look] : kLooks) {
    check(look.lock && look.panel && look.rim, (std::string(when) + ": the lock, its panel and its rim are up").c_str());
    check(!look.tip, (std::string(when) + ": the panel's rim takes the pointer: the table shows no tip").c_str());
    check(look.up_after_click, (std::string(when) + ": a click on the rim leaves the lock up").c_str());
    check(look.selects, (std::string(when) + ": a click on a coded letter selects it").c_str());
  }
  const bool one_placed = std::any_of(gRun.placed.begin(), gRun.placed.end(), [&](const str& g) {
    const size_t n = size_t(&g - gRun.placed.data());
    return n < gRun.placed_codes.size() && gRun.placed_codes[n] >= 0 && g.NotEmpty();
  });
  check(one_placed, "a symbol was placed on the lock before the save");
  check(!gRun.resumed.codes.empty() && gRun.resumed.codes == gRun.placed_codes && gRun.resumed.guesses == gRun.placed,
        "after the save and resume the lock shows the same coded letters and the symbol placed");
  check(!gRun.back.codes.empty() && gRun.back.codes == gRun.resumed.codes,
        "back from the square the lock shows the coded letters it showed before");
  const std::string log = ReadRunLog();
  check(log.find("Lua error") == std::string::npos, "the run's log holds no script error");
  check.Exit();
}

TEST(ShopLockRun, TheLockPanelAndItsRimComeBackAsTheyWereAfterAResumeAndAVisitElsewhere) {
  PlayOnScreens({{1280, 1024}, {1920, 1080}}, Play);
}

}  // namespace
