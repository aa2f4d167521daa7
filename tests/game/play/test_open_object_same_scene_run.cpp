// A script that moves to the scene already on screen while an object that holds the screen is
// open, played by injected SDL input through the running program on the offscreen device: the
// captain's letter (a story) and the captain's note in the cabin, the harbour master in the
// square. Each is opened by a click, then the scene's script moves to the same scene; once it is
// played again the object is closed (not running, no break), the screen is as light as before
// the object was opened (run-same-scene-<object>.png), and the next click reaches the scene: a
// click on the object opens it again.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_host.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/script/script.h"
#include "objects/obj_break.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/story_route.h"
#include "support/tutorial_hint.h"

using namespace QM50;

namespace {

using namespace game_run;
using story_route::Click;
using story_route::Find;
using story_route::game_window;
using story_route::Playing;

TTutorialHintCloser gHint;
TRunChecks gChecks;

// The objects: the scene, the object's name and where a click opens it.
struct open_object {
  const char* scene;
  const char* name;
  int x, y;
};
constexpr open_object kObjects[] = {
    {"airship1", "captains_letter", 250, 503},
    {"airship1", "captain_note", story_route::kNoteX, story_route::kNoteY},
    {"square", "harbour_master", story_route::kMasterX, story_route::kMasterY},
};
constexpr size_t kCount = sizeof(kObjects) / sizeof(kObjects[0]);

enum phase { kMenu, kScene, kOpen, kMove, kAgain, kReopen, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TCabinEntry gCabin(gHint);

struct object_record {
  bool opened = false, closed = false, no_break = false, reopened = false;
  double light_before = -1, light_after = -1;
  std::vector<uint32_t> frame;
};
object_record gRecords[kCount];
size_t gAt = 0;

t5_board* Board() {
  win_game* w = game_window();
  return w ? w->board() : nullptr;
}
obj_break* Object(t5_board* b) { return dynamic_cast<obj_break*>(Find(b, kObjects[gAt].name)); }

// The mean lightness of the frame's upper half, which every open object darkens.
double Light(const std::vector<uint32_t>& frame) {
  if (frame.size() != size_t(demo_points::kWidth) * demo_points::kHeight) return -1;
  double sum = 0;
  for (int y = 0; y < demo_points::kHeight / 2; y += 2)
    for (int x = 0; x < demo_points::kWidth; x += 2) {
      const uint32_t c = frame[size_t(y) * demo_points::kWidth + size_t(x)];
      sum += 0.299 * Channel(c, 16) + 0.587 * Channel(c, 8) + 0.114 * Channel(c, 0);
    }
  return sum / double(demo_points::kWidth / 2 * demo_points::kHeight / 4);
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = Board();
  const int f = gSteps.PhaseFrames();
  object_record& r = gRecords[gAt];
  switch (gSteps.Now()) {
    case kMenu:
      if (gCabin.Step(gSteps)) gSteps.Next(kScene);
      return;
    case kScene:
      if (f == 1 && b->current_scene_name() != kObjects[gAt].scene) b->change_scene(kObjects[gAt].scene, false, false, false);
      // Read once the scene is open.
      if (!gSteps.Until(f > 1 && SceneOpen(b, kObjects[gAt].scene), 4000, "the scene was not reached")) return;
      r.light_before = Light(ReadFrame());
      Click(kObjects[gAt].x, kObjects[gAt].y);
      return gSteps.Next(kOpen);
    case kOpen: {
      obj_break* o = Object(b);
      if (!gSteps.Until(o && o->is_running() && b->in_break(), 3000, "the object did not open")) return;
      r.opened = true;
      // The scene's script moves to the scene on screen.
      game_script()->DoLuaString(str("move('") + kObjects[gAt].scene + "')");
      return gSteps.Next(kMove);
    }
    case kMove:
      if (!gSteps.Until(b->change_pending() || f > 5, 600, "the move was not asked for")) return;
      return gSteps.Next(kAgain);
    case kAgain: {
      // Read once the scene is open again: played, nothing over it.
      if (!gSteps.Until(SceneOpen(b, kObjects[gAt].scene), 4000, "the scene was not played again")) return;
      obj_break* o = Object(b);
      r.closed = o && !o->is_running();
      r.no_break = !b->in_break() && b->break_manager().queued() == 0;
      r.frame = ReadFrame();
      r.light_after = Light(r.frame);
      Click(kObjects[gAt].x, kObjects[gAt].y);
      return gSteps.Next(kReopen);
    }
    case kReopen: {
      obj_break* o = Object(b);
      r.reopened = o && o->is_running();
      if (!gSteps.WaitFor(r.reopened, 300)) return;
      // Closed by the move again, for the next object.
      game_script()->DoLuaString(str("move('") + kObjects[gAt].scene + "')");
      if (++gAt == kCount) return gSteps.Next(kDone);
      return gSteps.Next(kScene);
    }
    case kDone:
      // Once the last move has been played.
      if (gSteps.Until(SceneOpen(b, kObjects[kCount - 1].scene), 4000, "the last move was not played"))
        TPlatform::Instance()->Quit(0);
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 40000); }

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("same-scene-run-test", game_init_callback, Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 after its last step");
  for (size_t n = 0; n < kCount; ++n) {
    const object_record& r = gRecords[n];
    const std::string name = kObjects[n].name;
    check(r.opened, (name + " opens").c_str());
    check(r.closed && r.no_break, (name + " is closed by the move to its own scene").c_str());
    check(r.light_before > 0 && r.light_after > r.light_before * 0.85,
          (name + ": the screen is not left dark").c_str());
    check(r.reopened, (name + ": the next click reaches the scene").c_str());
    check(SaveFrame(r.frame, ("run-same-scene-" + name + ".png").c_str()), "the frame is saved");
    std::fprintf(stderr, "%s: opened %d closed %d no break %d light %.1f -> %.1f reopened %d\n", name.c_str(), r.opened,
                 r.closed, r.no_break, r.light_before, r.light_after, r.reopened);
  }
  std::fprintf(stderr, "code %d, phase %d at %zu (%s), fails %d\n", code, int(gSteps.Now()), gAt, gSteps.Failure().c_str(),
               check.Fails());
  check.Exit();
}

TEST(OpenObjectSameSceneRun, AMoveToTheSceneOnScreenClosesWhatIsOpen) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
