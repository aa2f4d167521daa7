// The places a player clicks answer with a line, played by injected SDL input through the running
// program on the offscreen device: the captain's route on the cabin's wall, the lighthouse over
// the square, the deck's mast lantern, lighthouse, stove pipe, set sail and cranked winch, the
// Kite's chart beside the telescope and its sky before the Kite is found, the turning mark over
// the reef and the arrow over the village on the notice board's travel chart. Each click leaves
// its own line in the description box; the telescope's tube, where the set sail hangs behind it,
// opens the telescope. Before each click the pointer, resting on the place, finds the place's
// object and shows a pointer of its own, not the arrow (over the sky the peephole follows the
// invisible pointer). Each scene's frame is saved
// (run-places-<scene>.png).

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/cursor_manager.h"
#include "board/description_box.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "entities/ent_handler.h"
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
// and the line it answers with, or the scene it opens; the pointer shown over it when it is not
// one of its own (neither the arrow nor the invisible one).
struct place {
  const char* scene;
  const char* object;
  int x, y;
  const char* label;
  const char* opens = nullptr;
  const char* pointer = nullptr;
};
constexpr place kPlaces[] = {
    {"airship1", "wall_chart", 187, 270, "airship1_wall_chart"},
    {"square", "lighthouse", 930, 300, "square_lighthouse"},
    // The deck with its sail set (the sail hangs behind the telescope's tube).
    {"airship2", "mast_lantern", 236, 300, "airship2_lantern"},
    {"airship2", "deck_lighthouse", 839, 240, "airship2_lighthouse"},
    {"airship2", "chimney", 985, 440, "airship2_chimney"},
    {"airship2", "sail", 340, 200, "airship2_sail"},
    {"airship2", "winch_cranked", 640, 590, "airship2_winch_cranked"},
    {"airship2", "deck_telescope_tube", 520, 382, nullptr, "ce_telescope"},
    {"ce_telescope", "kite_chart", 890, 220, "telescope_chart_look"},
    // Over the sky the peephole follows the pointer, which is the invisible one.
    {"ce_telescope", "sky_look", 300, 560, "telescope_howto", nullptr, "invisible"},
    {"village_map", "reef_mark", -1, -1, "map_reef"},
    {"village_map", "here_mark", -1, -1, "map_here"},
};
constexpr size_t kCount = sizeof(kPlaces) / sizeof(kPlaces[0]);

enum phase { kMenu, kScene, kHover, kClicked, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TCabinEntry gCabin(gHint);
size_t gAt = 0;
int gX = 0, gY = 0;
std::string gLines[kCount];
std::string gHovered[kCount];
int gPointer[kCount];
int gPointerMeant[kCount];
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
      for (const place& q : kPlaces)
        if (q.label) Label(q.label);
      return gSteps.Next(kScene);
    case kScene: {
      if (f == 1 && b->current_scene_name() != p.scene) b->change_scene(p.scene, false, false, false);
      // Clicked once the scene is open.
      if (!gSteps.Until(f > 1 && SceneOpen(b, p.scene), 4000, "the scene was not reached")) return;
      // The deck's sail set, as the winch used with the crank sets it.
      if (std::string(p.scene) == "airship2" && story_route::Lua("lv_g.sail_set") != "true") {
        story_route::Lua("msg_send('activate', 'winch', { activate = false })");
        story_route::Lua("msg_send('activate', 'sail', { activate = true })");
      }
      gX = p.x;
      gY = p.y;
      if (gX < 0) {
        float ox = 0, oy = 0;
        if (object* o = Find(b, p.object)) o->get_pos(&ox, &oy);
        gX = int(ox);
        gY = int(oy);
      }
      Mouse(SDL_MOUSEMOTION, gX, gY);
      return gSteps.Next(kHover);
    }
    case kHover: {
      // The pointer rests on the place: the object under it, once it is the place's, and the
      // pointer shown, once it is the place's (what is recorded at the limit tells what was
      // found instead). Over the sky the game's arrow shows for a moment before the peephole
      // hides it.
      tirel_cursor* cursor = game_cursor();
      ent_handler* handler = b->entity_handler();
      ent_2d* hovered = handler ? handler->get_hovered() : nullptr;
      gHovered[gAt] = hovered ? hovered->get_name().c_str() : "";
      gPointer[gAt] = cursor && cursor->applied_id() == cursor->selected_id() ? cursor->applied_id() : -1;
      gPointerMeant[gAt] = cursor && p.pointer ? cursor->id_of(p.pointer) : -1;
      const bool own_pointer = p.pointer ? gPointer[gAt] == gPointerMeant[gAt] : gPointer[gAt] > tirel_cursor::kGamePointer;
      if (!gSteps.WaitFor(PointerAt(gX, gY) && gHovered[gAt] == p.object && own_pointer, 600)) return;
      Click(gX, gY);
      return gSteps.Next(kClicked);
    }
    case kClicked:
      // Read once the place has answered: its line shown, or the scene it opens played.
      if (p.opens) {
        if (!gSteps.WaitFor(SceneOpen(b, p.opens), 2000)) return;
        gLines[gAt] = b->current_scene_name().c_str();
      } else {
        if (!gSteps.WaitFor(b->last_description() == Label(p.label).c_str() &&
                                b->description().state() == description_box::kShown,
                            1200))
          return;
        gLines[gAt] = b->last_description().c_str();
      }
      // A scene's frame with its last line (a place that opens another scene has left it).
      if (!p.opens && (gAt + 1 == kCount || std::string(kPlaces[gAt + 1].scene) != p.scene || kPlaces[gAt + 1].opens))
        gFrames.push_back({p.scene, ReadFrame()});
      if (++gAt == kCount) return gSteps.Next(kDone);
      return gSteps.Next(kScene);
    case kDone:
      if (gSteps.Once()) TPlatform::Instance()->Quit(0);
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
    const place& p = kPlaces[n];
    const std::string name = p.object;
    if (p.opens)
      check(gLines[n] == p.opens, (name + " opens " + p.opens).c_str());
    else
      check(!gLines[n].empty() && gLines[n] == Label(p.label), (name + " answers a click with its line").c_str());
    check(gHovered[n] == name &&
              (p.pointer ? gPointer[n] == gPointerMeant[n] && gPointer[n] >= 0 : gPointer[n] > tirel_cursor::kGamePointer),
          (name + " is found under the pointer, which shows its own pointer").c_str());
    std::fprintf(stderr, "%s: '%s', under the pointer '%s', pointer %d\n", p.object, gLines[n].c_str(), gHovered[n].c_str(),
                 gPointer[n]);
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
