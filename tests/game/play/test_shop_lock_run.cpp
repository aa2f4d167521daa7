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
#include "entities/mouse_state.h"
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
#include "support/story_route.h"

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
using story_route::kPauseButtonX, story_route::kPauseButtonY;

TTutorialHintCloser gHint;
TRunChecks gChecks;

t5_board* GameBoard() {
  auto* w = cast_window<win_game>(find_window("game_window"));
  return w ? w->board() : nullptr;
}
using story_route::Find;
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
  kMenu, kShop, kTableTip, kChest, kUpLook, kPlace, kPause, kMenuAgain, kResumed, kResumedLook, kSquare, kBack,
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

// A left click given now, known by the count of presses before it: taken once the press has
// come and the scene has taken its click (in the draw pass after it came).
class TClickTaken {
 public:
  void Give(int x, int y) {
    mPresses = mouse_state::instance().presses(0);
    ClickGame(x, y);
  }
  bool Taken() const {
    const mouse_state& m = mouse_state::instance();
    return m.presses(0) != mPresses && !m.mButtons[0].mClicked;
  }

 private:
  uint32_t mPresses = 0;
};
TClickTaken gClick;

// The lock's first coded letter, in the lock's own positions from its top-left corner; false
// when it shows none.
bool FirstCode(obj_coded* lock, float* x, float* y) {
  for (size_t n = 0; lock && n < lock->codes().size(); ++n)
    if (lock->codes()[n] >= 0) {
      lock->guess_position(int32_t(n), x, y);
      return true;
    }
  return false;
}
// A symbol placed on a coded letter of the guesses.
bool OnePlaced(const std::vector<int32_t>& codes, const std::vector<str>& guesses) {
  for (size_t n = 0; n < codes.size() && n < guesses.size(); ++n)
    if (codes[n] >= 0 && guesses[n].NotEmpty()) return true;
  return false;
}

// The look of the shop with the lock up, in stages each acting once its state has come (each
// with its own limit): the pointer away with no tip about; the pointer resting on the rim's
// place, every frame of the rest watched for a tip of the table (waiting or shown), the rest
// three times as long as the table's tip took to show with the lock away; a click there, and
// once it is taken whether the lock stayed up; a click on the lock's first coded letter, and
// whether it came selected (the screenshot shows it); a click on it again, which leaves the
// lock as it was. Step is called once a frame of the step and is true once the look is taken.
class TRimLook {
 public:
  TRimLook(shop_look& look, const char* shot) : mLook(look), mShot(shot) {}
  bool Step(t5_board* b) {
    auto* lock = dynamic_cast<obj_coded*>(Find(b, "chest_lock"));
    float x = 0.0f, y = 0.0f;
    switch (mStage) {
      case kStart:
        MoveGame(kAwayX, kAwayY);
        return Go(kAway);
      case kAway:
        if (!gSteps.Until(PointerAt(kAwayX, kAwayY) && b->tooltip().state() == tooltip_manager::kHidden, 600,
                          "the pointer did not rest away from the lock"))
          return false;
        MoveGame(kRimX, kRimY);
        return Go(kToRim);
      case kToRim:
        if (!gSteps.Until(PointerAt(kRimX, kRimY), 600, "the pointer did not reach the lock's rim")) return false;
        Go(kRest);
        [[fallthrough]];
      case kRest:
        if (b->tooltip().state() != tooltip_manager::kHidden) mLook.tip = true;
        if (gSteps.PhaseFrames() < 3 * std::max(gRun.tip_frames, 20)) return false;
        mLook.lock = Active(b, "chest_lock");
        mLook.panel = Active(b, "lock_panel");
        mLook.rim = Active(b, "lock_rim");
        gClick.Give(kRimX, kRimY);
        return Go(kRimClicked);
      case kRimClicked:
        if (!gSteps.Until(gClick.Taken(), 600, "the click on the lock's rim was not taken")) return false;
        mLook.up_after_click = lock && lock->is_active();
        if (!lock || !FirstCode(lock, &x, &y)) return Go(kDone);
        mLook.codes = lock->codes();
        mLook.guesses = lock->guesses();
        ClickLock(lock, x, y);
        return Go(kSelected);
      case kSelected:
        // What the click did is recorded after the limit when the letter did not come selected.
        if (!gSteps.WaitFor(lock && lock->selection_active(), 600)) return false;
        mLook.selects = lock && lock->selection_active();
        if (!mLook.selects || !FirstCode(lock, &x, &y)) return Go(kDone);
        gShots.Ask(mShot);
        ClickLock(lock, x, y);
        return Go(kUnselected);
      case kUnselected:
        if (!gSteps.Until(lock && !lock->selection_active(), 600, "a second click left the coded letter selected"))
          return false;
        return Go(kDone);
      case kDone:
        MoveGame(kAwayX, kAwayY);
        return true;
    }
    return false;
  }

 private:
  enum stage { kStart, kAway, kToRim, kRest, kRimClicked, kSelected, kUnselected, kDone };
  // The next stage, its frames and limit counted from now.
  bool Go(stage next) {
    mStage = next;
    gSteps.Next(gSteps.Now());
    return false;
  }
  shop_look& mLook;
  const char* mShot;
  stage mStage = kStart;
};
TRimLook gUpLook(gRun.up, "lock-up"), gResumedLook(gRun.resumed, "resumed"), gBackLook(gRun.back, "back");

// The shop played with nothing over it: the scene open, the lock's fade (when it is up) done.
bool ShopOpen(t5_board* b) {
  object* lock = b ? Find(b, "chest_lock") : nullptr;
  return SceneOpen(b, "shop") && (!lock || !lock->is_active() || lock->get_fade().is_completed());
}

void Draw() {
  gShots.Take(gChecks);
  game_draw_callback();
  gHint.Step();
  t5_board* b = GameBoard();
  switch (gSteps.Now()) {
    case kMenu:
      if (!gCabin.Step(gSteps)) return;
      b->change_scene("shop", false, false, false);
      return gSteps.Next(kShop);
    case kShop:
      if (!gSteps.Until(ShopOpen(b), 4000, "the shop was not reached")) return;
      MoveGame(kAwayX, kAwayY);
      return gSteps.Next(kTableTip);
    case kTableTip: {
      // The lock away: the table's tip shows with the pointer resting where the rim will be,
      // counted from the frame the pointer came there (the phase's part 2).
      if (gSteps.Part() == 0) {
        if (!gSteps.Until(PointerAt(kAwayX, kAwayY) && b->tooltip().state() == tooltip_manager::kHidden, 600,
                          "the pointer did not rest away from the table"))
          return;
        MoveGame(kRimX, kRimY);
        gSteps.ToPart(1);
      }
      if (gSteps.Part() == 1) {
        if (!gSteps.Until(PointerAt(kRimX, kRimY), 600, "the pointer did not reach the table")) return;
        gSteps.ToPart(2);
      }
      if (!gSteps.Until(b->tooltip().state() == tooltip_manager::kShown, 3000, "no tip over the table")) return;
      gRun.tip_frames = gSteps.PartFrames();
      MoveGame(kAwayX, kAwayY);
      ClickGame(kChestX, kChestY);
      return gSteps.Next(kChest);
    }
    case kChest:
      if (!gSteps.Until(Active(b, "chest_lock") && ShopOpen(b), 600, "the chest did not show its lock")) return;
      return gSteps.Next(kUpLook);
    case kUpLook:
      if (!gUpLook.Step(b)) return;
      return gSteps.Next(kPlace);
    case kPlace: {
      // The first coded letter selected, then the grid's first symbol placed on it.
      auto* lock = dynamic_cast<obj_coded*>(Find(b, "chest_lock"));
      if (!lock) return gSteps.Fail("the lock went");
      float x = 0.0f, y = 0.0f;
      if (gSteps.Once()) {
        if (!FirstCode(lock, &x, &y)) return gSteps.Fail("the lock shows no coded letter");
        ClickLock(lock, x, y);
      }
      if (gSteps.Part() == 0) {
        if (!gSteps.Until(lock->selection_active(), 600, "the first coded letter was not selected")) return;
        gSteps.ToPart(1);  // selected
        lock->cell_position(0, &x, &y);
        ClickLock(lock, x, y);
      }
      if (!gSteps.Until(OnePlaced(lock->codes(), lock->guesses()), 600, "no symbol was placed on the lock")) return;
      gRun.placed_codes = lock->codes();
      gRun.placed = lock->guesses();
      return gSteps.Next(kPause);
    }
    case kPause:
      // The game left through the pause screen, each click given again while its window stays.
      if (find_window("pause_window")) return gSteps.Next(kMenuAgain);
      if (ShopOpen(b) && Ready("game_pause") && gSteps.Again(60)) ClickGame(kPauseButtonX, kPauseButtonY);
      gSteps.Until(false, 3000, "the pause screen did not open");
      return;
    case kMenuAgain:
      if (!GameBoard() && MenuTakesClicks()) return gSteps.Next(kResumed);
      if (Ready("pause_menu") && gSteps.Again(60)) ClickGame(kMenuX, kMenuY);
      gSteps.Until(false, 4000, "the menu did not come back");
      return;
    case kResumed:
      if (!b) {
        if (MenuTakesClicks() && gSteps.Again(60)) ClickGame(kPlayX, kPlayY);
        gSteps.Until(false, 4000, "Play on the menu did not bring the game back");
        return;
      }
      if (!gSteps.Until(ShopOpen(b), 4000, "the game did not resume in the shop")) return;
      return gSteps.Next(kResumedLook);
    case kResumedLook:
      if (!gResumedLook.Step(b)) return;
      return gSteps.Next(kSquare);
    case kSquare:
      // Out to the square, the way out clicked again while the shop stays.
      if (SceneOpen(b, "square")) return gSteps.Next(kBack);
      if (ShopOpen(b) && gSteps.Again(60)) ClickGame(kShopExitX, kShopExitY);
      gSteps.Until(false, 4000, "the square was not reached");
      return;
    case kBack:
      if (ShopOpen(b)) return gSteps.Next(kBackLook);
      if (SceneOpen(b, "square") && gSteps.Again(60)) ClickGame(kShopDoorX, kShopDoorY);
      gSteps.Until(false, 4000, "the shop was not reached again");
      return;
    case kBackLook:
      if (!gBackLook.Step(b)) return;
      return gSteps.Next(kDone);
    case kDone:
      // Once the last screenshot is taken.
      if (!gShots.Pending()) TPlatform::Instance()->Quit(0);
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
  check(OnePlaced(gRun.placed_codes, gRun.placed), "a symbol was placed on the lock before the save");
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
