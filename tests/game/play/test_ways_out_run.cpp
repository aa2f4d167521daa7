// The ways out of the shop and the travel chart while a line is said, played by injected SDL
// input through the game's own callbacks on a display of its own (an Xvfb driven through SDL's
// X11 driver, the game in full screen), at 1280 x 1024 and at 1920 x 1080. From the menu the run
// goes into the cabin and is carried on to the shop. A click on the chest brings its lock up
// and says how the lock is worked, in the band over the scene; while that line shows, the shop's
// way-out arrow looks as it did before the line came (its brass shaft on screen, nothing laid
// over it: ways-out-<w>x<h>-shop.png), and a click on it leaves for the square. On the travel
// chart a click on the reef's mark says a line; while it shows, the chart's arrow is on
// screen as before (-chart.png) and a click on it leaves for the square.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/description_box.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/window/window.h"
#include "objects/object.h"
#include "objects/object_registry.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/tutorial_hint.h"
// Last: Xlib's macros.
#include "support/screen_run.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace screen_run;

// Where the pointer rests out of the way of what is looked at.
constexpr int kAwayX = 512, kAwayY = 300;

// A place with a way out: the scene, the object clicked there to have a line said (at a point,
// or where the object lies now: the chart moves its marks), the way out's centre and the colour
// of its arrow's shaft.
struct way_out {
  const char* scene;
  const char* shot;
  const char* says;
  int say_x, say_y;
  int exit_x, exit_y;
  uint32_t shaft;
};
const way_out kPlaces[] = {
    {"shop", "shop", "chest", 880, 300, 936, 46, 0xFFB89248},            // a brass arrow
    {"village_map", "chart", "reef_mark", -1, -1, 180, 614, 0xFFECA43E},  // an amber one
};

// Per place: the frame before the line came and while it showed, whether the line still
// showed when the way out was clicked, and whether the square came.
struct place_record {
  std::vector<uint32_t> before, line;
  bool line_at_click = false, left = false;
} gRecord[2];

TTutorialHintCloser gHint;
TRunChecks gChecks;
enum phase { kMenu, kEnter, kBefore, kLine, kLeave, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TCabinEntry gCabin(gHint, ClickGame);
TScreenshots gShots("ways-out");
TFrameSettle gShaftSettle(4, 10);  // the arrow's shaft at rest: within 10 of its 1000 pixels
size_t gPlace = 0;

t5_board* GameBoard() {
  auto* w = cast_window<win_game>(find_window("game_window"));
  return w ? w->board() : nullptr;
}
bool Playing(board* b, const char* scene) {
  return b && b->current_scene_name() == scene && b->states().root_id() == kStateGame && !b->change_pending() &&
         !find_window("req_tutorial_window") && !find_window("game_req_window");
}
int LineState(t5_board* b) { return b->description().state(); }

// The arrow's shaft: a patch inside it, right of its head.
struct patch {
  int x0, y0, x1, y1;
};
patch Shaft(const way_out& p) { return {p.exit_x - 10, p.exit_y - 10, p.exit_x + 40, p.exit_y + 10}; }
int ShaftPixels(const std::vector<uint32_t>& frame, const way_out& p) {
  if (frame.size() != size_t(demo_points::kWidth) * demo_points::kHeight) return -1;
  const patch s = Shaft(p);
  int n = 0;
  for (int y = s.y0; y < s.y1; ++y)
    for (int x = s.x0; x < s.x1; ++x)
      if (Near(frame[size_t(y) * demo_points::kWidth + size_t(x)], p.shaft, 30)) ++n;
  return n;
}

void Draw() {
  gShots.Take(gChecks);
  game_draw_callback();
  gHint.Step();
  t5_board* b = GameBoard();
  const way_out& place = kPlaces[gPlace];
  place_record& record = gRecord[gPlace];
  switch (gSteps.Now()) {
    case kMenu:
      if (!gCabin.Step(gSteps)) return;
      b->change_scene(place.scene, false, false, false);
      return gSteps.Next(kEnter);
    case kEnter:
      if (!gSteps.Until(Playing(b, place.scene), 4000, "the place was not reached")) return;
      MoveGame(kAwayX, kAwayY);
      gShaftSettle.Reset();
      gShaftSettle.Box(Shaft(place).x0, Shaft(place).y0, Shaft(place).x1, Shaft(place).y1);
      return gSteps.Next(kBefore);
    case kBefore:
      // No line yet, the arrow drawn in full and at rest (the scene's pictures loaded, a fade
      // over).
      if (!gSteps.UntilSettled(gShaftSettle,
                               LineState(b) == description_box::kHidden && ShaftPixels(ReadFrame(), place) > 0, 3000,
                               "the place's own line did not go, or its way-out arrow did not come to rest"))
        return;
      record.before = gShaftSettle.Frame();
      if (place.say_x >= 0) {
        ClickGame(place.say_x, place.say_y);
      } else if (object* o = b->registry()->find(b->get_current_scene(), place.says)) {
        float x = 0.0f, y = 0.0f;
        o->get_pos(&x, &y);
        ClickGame(int(x), int(y));
      }
      return gSteps.Next(kLine);
    case kLine:
      // The line shown over the scene, its band drawn at its fullest.
      if (!gSteps.Until(LineState(b) == description_box::kShown, 1200, "the click said no line")) return;
      if (b->description().background_alpha() <= 0.0f) return;
      record.line = ReadFrame();
      gShots.Ask(place.shot);
      return gSteps.Next(kLeave);
    case kLeave:
      // The way out clicked once the line's screenshot is taken.
      if (gShots.Pending()) return;
      if (gSteps.Once()) {
        record.line_at_click = LineState(b) == description_box::kShown;
        ClickGame(place.exit_x, place.exit_y);
        return;
      }
      record.left = Playing(b, "square");
      if (!gSteps.WaitFor(record.left, 4000)) return;
      if (++gPlace < std::size(kPlaces)) {
        b->change_scene(kPlaces[gPlace].scene, false, false, false);
        return gSteps.Next(kEnter);
      }
      return gSteps.Next(kDone);
    case kDone:
      // Once the last screenshot is taken.
      if (!gShots.Pending()) TPlatform::Instance()->Quit(0);
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

[[noreturn]] void Play(int w, int h) {
  const int code = RunOnScreen(gHint, "ways-out-test", Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 after its last step");
  check(gShots.Count() == 2, "the shop and the chart are captured with their lines shown");
  for (size_t n = 0; n < std::size(kPlaces); ++n) {
    const way_out& p = kPlaces[n];
    const place_record& r = gRecord[n];
    const patch s = Shaft(p);
    const int area = (s.x1 - s.x0) * (s.y1 - s.y0);
    const int before = ShaftPixels(r.before, p), shown = ShaftPixels(r.line, p);
    const int changed = Changed(r.before, r.line, s.x0, s.y0, s.x1, s.y1);
    std::fprintf(stderr, "%dx%d %s: shaft pixels %d before the line, %d with it (of %d), %d changed; line at the click %d, left %d\n",
                 w, h, p.scene, before, shown, area, changed, r.line_at_click ? 1 : 0, r.left ? 1 : 0);
    const std::string where = p.scene;
    check(shown > area * 3 / 4 && changed >= 0 && changed < area / 50,
          (where + ": while a line shows, the way-out arrow is on screen as before").c_str());
    check(r.line_at_click && r.left, (where + ": a click on the arrow while the line shows leaves for the square").c_str());
  }
  std::fprintf(stderr, "%dx%d: phase %d (%s), fails %d\n", w, h, int(gSteps.Now()), gSteps.Failure().c_str(),
               check.Fails());
  check.Exit();
}

TEST(WaysOutRun, WhileALineShowsTheWayOutShowsAndLeads) { PlayOnScreens({{1280, 1024}, {1920, 1080}}, Play); }

}  // namespace
