// The places a player clicks answer with a line, played by injected SDL input through the running
// program on the offscreen device: the captain's route on the cabin's wall, the lighthouse over
// the square, the Kite's chart beside the telescope and its sky before the Kite is found, the
// turning mark over the reef and the arrow over the village on the notice board's travel chart.
// Each click leaves its own line in the description box; each scene's frame is saved
// (run-places-<scene>.png).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/description_box.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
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
using story_route::Label;
using story_route::Playing;

TTutorialHintCloser gHint;
TRunChecks gChecks;

// A place: its scene, its object (whose position is clicked when no point is given), the point
// and the line it answers with.
struct place {
  const char* scene;
  const char* object;
  int x, y;
  const char* label;
};
constexpr place kPlaces[] = {
    {"airship1", "wall_chart", 187, 270, "airship1_wall_chart"},
    {"square", "lighthouse", 930, 300, "square_lighthouse"},
    {"ce_telescope", "kite_chart", 890, 220, "telescope_chart_look"},
    {"ce_telescope", "sky_look", 300, 560, "telescope_howto"},
    {"village_map", "reef_mark", -1, -1, "map_reef"},
    {"village_map", "here_mark", -1, -1, "map_here"},
};
constexpr size_t kCount = sizeof(kPlaces) / sizeof(kPlaces[0]);

enum phase { kMenu, kScene, kClicked, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TCabinEntry gCabin(gHint);
size_t gAt = 0;
std::string gLines[kCount];
std::vector<std::pair<std::string, std::vector<uint32_t>>> gFrames;

t5_board* Board() {
  win_game* w = game_window();
  return w ? w->board() : nullptr;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = Board();
  const int f = gSteps.PhaseFrames();
  const place& p = kPlaces[gAt < kCount ? gAt : 0];
  switch (gSteps.Now()) {
    case kMenu:
      if (!gCabin.Step(gSteps)) return;
      for (const place& q : kPlaces) Label(q.label);
      return gSteps.Next(kScene);
    case kScene: {
      if (f == 1 && b->current_scene_name() != p.scene) b->change_scene(p.scene, false, false, false);
      // Clicked once the scene is open.
      if (!gSteps.Until(f > 1 && SceneOpen(b, p.scene), 4000, "the scene was not reached")) return;
      int x = p.x, y = p.y;
      if (x < 0) {
        float ox = 0, oy = 0;
        if (object* o = Find(b, p.object)) o->get_pos(&ox, &oy);
        x = int(ox);
        y = int(oy);
      }
      Click(x, y);
      return gSteps.Next(kClicked);
    }
    case kClicked:
      // Read once the place has answered: its line shown.
      if (!gSteps.WaitFor(b->last_description() == Label(p.label).c_str() && b->description().state() == description_box::kShown,
                          1200))
        return;
      gLines[gAt] = b->last_description().c_str();
      if (gAt + 1 == kCount || std::string(kPlaces[gAt + 1].scene) != p.scene)
        gFrames.push_back({p.scene, ReadFrame()});
      if (++gAt == kCount) return gSteps.Next(kDone);
      return gSteps.Next(kScene);
    case kDone:
      if (f == 3) TPlatform::Instance()->Quit(0);
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 40000); }

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("places-run-test", game_init_callback, Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 after its last step");
  for (size_t n = 0; n < kCount; ++n) {
    check(!gLines[n].empty() && gLines[n] == Label(kPlaces[n].label),
          (std::string(kPlaces[n].object) + " answers a click with its line").c_str());
    std::fprintf(stderr, "%s: '%s'\n", kPlaces[n].object, gLines[n].c_str());
  }
  for (const auto& [scene, frame] : gFrames)
    check(SaveFrame(frame, ("run-places-" + scene + ".png").c_str()), "the scene's frame is saved");
  std::fprintf(stderr, "code %d, phase %d at %zu (%s), fails %d\n", code, int(gSteps.Now()), gAt, gSteps.Failure().c_str(),
               check.Fails());
  check.Exit();
}

TEST(PlacesAnswerRun, ThePlacesAPlayerClicksAnswerWithALine) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
