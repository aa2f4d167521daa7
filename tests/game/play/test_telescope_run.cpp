// The deck's telescope as a new player meets it, played by injected SDL input through the
// running program on the offscreen device: from the cabin through the door to the deck and a
// click on the telescope. The sky says that the bright figure the lens carries is the chart's
// Kite and that the Kite to find is the sky's own, fainter one; on the screen the lens's stars
// are brighter than any star of the sky around them. The pointer then brings the lens up from
// low in the sky towards the Kite a few pixels at a time: on the way single stars of the lens
// light gold where they meet a sky star (seen in the frame around each of the lens's stars),
// and over the Kite all five light, the view holds still and the jewel piece shows at its heart.
// Frames of the approach are saved: run-telescope-far.png, run-telescope-near.png (the first
// frame with a star lit) and run-telescope-found.png.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "puzzles/obj_tele.h"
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
using story_route::Find;
using story_route::game_window;
using story_route::Label;

TTutorialHintCloser gHint;
TRunChecks gChecks;

// The lens comes in from straight below the Kite, this many pixels at a time.
constexpr int kStep = 4;
constexpr int kStartBelow = 240;

enum phase { kMenu, kDeck, kTelescope, kRead, kApproach, kFound, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TCabinEntry gCabin(gHint);

struct look {
  int distance = 0;  // from the Kite's centre, along the way in
  int lit = 0;       // stars of the lens lit gold in the frame
  int counted = 0;   // the telescope's own count
};

struct run_record {
  std::string told, found_text;
  int guide_darkest = 255, sky_brightest = 0, sky_seen = 0;
  std::vector<look> looks;
  int target_y = 0;
  bool matched = false, held = false, jewel = false;
  int lit_over_kite = 0;
  std::vector<uint32_t> far_frame, near_frame, found_frame;
} gRun;

obj_tele* Sky(t5_board* b) { return b ? dynamic_cast<obj_tele*>(Find(b, "sky")) : nullptr; }
t5_board* Board() {
  win_game* w = game_window();
  return w ? w->board() : nullptr;
}

// The brightest pixel (the mean of its three channels) within r of the point.
int Brightest(const std::vector<uint32_t>& frame, int cx, int cy, int r) {
  int best = 0;
  for (int y = cy - r; y <= cy + r; ++y)
    for (int x = cx - r; x <= cx + r; ++x) {
      if (x < 0 || y < 0 || x >= demo_points::kWidth || y >= demo_points::kHeight) continue;
      const uint32_t c = frame[size_t(y) * demo_points::kWidth + size_t(x)];
      best = std::max(best, (Channel(c, 16) + Channel(c, 8) + Channel(c, 0)) / 3);
    }
  return best;
}

// Gold pixels (strong red and green, far less blue) within r of the point.
int Gold(const std::vector<uint32_t>& frame, int cx, int cy, int r) {
  int n = 0;
  for (int y = cy - r; y <= cy + r; ++y)
    for (int x = cx - r; x <= cx + r; ++x) {
      const uint32_t c = frame[size_t(y) * demo_points::kWidth + size_t(x)];
      if (Channel(c, 16) > 200 && Channel(c, 8) > 160 && Channel(c, 0) < Channel(c, 16) - 80) ++n;
    }
  return n;
}

// The lens's stars in the frame: where each is drawn for the view now.
std::vector<std::pair<int, int>> GuideStars(const obj_tele* sky) {
  std::vector<std::pair<int, int>> at;
  const tele_constellation* c = sky->current();
  for (const tele_star* q : c->stars)
    at.push_back({int(std::lround(sky->view_x() + q->x - c->centre_x)), int(std::lround(sky->view_y() + q->y - c->centre_y))});
  return at;
}

int LitStars(const std::vector<uint32_t>& frame, const obj_tele* sky) {
  int lit = 0;
  for (const auto& [x, y] : GuideStars(sky)) lit += Gold(frame, x, y, 4) >= 6 ? 1 : 0;
  return lit;
}

// How bright the lens's stars and the sky's stars in the lens are: the dimmest lens star's peak
// and the brightest sky star's peak (sky stars away from the lens's stars and well inside it).
void Brightness(const std::vector<uint32_t>& frame, const obj_tele* sky) {
  const std::vector<std::pair<int, int>> guide = GuideStars(sky);
  for (const auto& [x, y] : guide) gRun.guide_darkest = std::min(gRun.guide_darkest, Brightest(frame, x, y, 3));
  for (const auto& s : sky->sky()) {
    const float dx = s->x - sky->view_x(), dy = s->y - sky->view_y();
    if (std::hypot(dx, dy) > float(sky->peephole_radius()) - 20.0f) continue;
    bool apart = true;
    for (const auto& [x, y] : guide) apart = apart && std::hypot(s->x - float(x), s->y - float(y)) > 20.0f;
    if (!apart) continue;
    ++gRun.sky_seen;
    gRun.sky_brightest = std::max(gRun.sky_brightest, Brightest(frame, int(s->x), int(s->y), 3));
  }
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  t5_board* b = Board();
  obj_tele* sky = Sky(b);
  switch (gSteps.Now()) {
    case kMenu:
      if (!gCabin.Step(gSteps)) return;
      for (const char* label : {"telescope_howto", "telescope_found"}) Label(label);
      Click(demo_points::kDoorX, demo_points::kDoorY);
      return gSteps.Next(kDeck);
    case kDeck:
      if (!gSteps.Until(SceneOpen(b, "airship2"), 4000, "the deck was not reached")) return;
      Click(story_route::kTelescopeX, story_route::kTelescopeY);
      return gSteps.Next(kTelescope);
    case kTelescope:
      // The first visit's hint is closed as a player does (gHint).
      if (!gSteps.Until(SceneOpen(b, "ce_telescope") && sky && sky->current(), 4000, "the telescope was not reached")) return;
      gRun.told = b->last_description().c_str();
      gRun.target_y = int(sky->current()->centre_y) + kStartBelow;
      Mouse(SDL_MOUSEMOTION, int(sky->current()->centre_x), gRun.target_y);
      return gSteps.Next(kRead);
    case kRead:
      // The lens low in the sky, nothing over the scene: the words and the brightness of its stars
      // and the sky's. The view moves with the pointer in the update: the frame just drawn shows it.
      if (!gSteps.Until(SceneOpen(b, "ce_telescope") && sky && std::lround(sky->view_y()) == gRun.target_y, 2000,
                        "the lens did not follow the pointer"))
        return;
      gRun.far_frame = ReadFrame();
      Brightness(gRun.far_frame, sky);
      gRun.looks.push_back({kStartBelow, LitStars(gRun.far_frame, sky), sky->match(false)});
      gRun.target_y -= kStep;
      Mouse(SDL_MOUSEMOTION, int(sky->current()->centre_x), gRun.target_y);
      return gSteps.Next(kApproach);
    case kApproach: {
      if (!sky) return gSteps.Fail("the sky went away");
      if (!sky->following()) {
        gRun.matched = sky->matching();
        return gSteps.Next(kFound);
      }
      // Each step is looked at once the view stands where the pointer is and a frame shows it.
      if (!gSteps.Until(SceneOpen(b, "ce_telescope") && std::lround(sky->view_y()) == gRun.target_y, 2000,
                        "the lens stopped following on the way in"))
        return;
      const std::vector<uint32_t> frame = ReadFrame();
      const int distance = gRun.target_y - int(sky->current()->centre_y);
      const look l{distance, LitStars(frame, sky), sky->match(false)};
      gRun.looks.push_back(l);
      if (l.lit > 0 && gRun.near_frame.empty()) gRun.near_frame = frame;
      if (distance <= -kStartBelow) return gSteps.Fail("the lens passed the Kite without finding it");
      gRun.target_y -= kStep;
      Mouse(SDL_MOUSEMOTION, int(sky->current()->centre_x), gRun.target_y);
      return gSteps.Next(kApproach);
    }
    case kFound: {
      object* jewel = Find(b, "kite_jewel");
      if (!gSteps.Until(jewel && jewel->is_active() && jewel->get_fade().is_completed(), 2000, "the jewel piece did not show"))
        return;
      gRun.found_frame = ReadFrame();
      gRun.lit_over_kite = LitStars(gRun.found_frame, sky);
      gRun.held = !sky->following() && std::fabs(sky->view_x() - sky->current()->centre_x) < 0.5f &&
                  std::fabs(sky->view_y() - sky->current()->centre_y) < 0.5f;
      gRun.jewel = true;
      gRun.found_text = b->last_description().c_str();
      return gSteps.Next(kDone);
    }
    case kDone:
      if (gSteps.Once()) TPlatform::Instance()->Quit(0);
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 60000); }

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("telescope-run-test", game_init_callback, Draw, Update);
  TRunChecks& check = gChecks;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 with the Kite found");
  check(!gRun.told.empty() && gRun.told == Label("telescope_howto"),
        "the telescope says the lens carries the chart's Kite and the Kite to find is the sky's");
  check(gRun.sky_seen > 0 && gRun.guide_darkest >= gRun.sky_brightest + 60,
        "the lens's stars are brighter than every star of the sky in the lens");
  // The way in: nothing lit far below the Kite, single stars on the way, all five over it.
  int first_lit = 0, most_on_the_way = 0;
  for (const look& l : gRun.looks) {
    if (l.lit > 0 && first_lit == 0) first_lit = l.distance;
    most_on_the_way = std::max(most_on_the_way, l.lit);
  }
  check(!gRun.looks.empty() && gRun.looks.front().lit == 0, "far below the Kite no star of the lens is lit");
  check(first_lit > 12 && most_on_the_way >= 1 && most_on_the_way < 5,
        "on the way to the Kite single stars of the lens light gold before all five do");
  bool frames_agree = true;
  for (const look& l : gRun.looks) frames_agree = frames_agree && l.lit == l.counted;
  check(frames_agree, "the stars lit in the frame are the telescope's count");
  check(gRun.matched && gRun.held, "over the Kite it is found and the view holds still on it");
  check(gRun.lit_over_kite == 5, "over the Kite all five stars of the lens are lit gold");
  check(gRun.jewel && gRun.found_text == Label("telescope_found"), "the Kite found says so and shows its jewel piece");
  check(SaveFrame(gRun.far_frame, "run-telescope-far.png") && SaveFrame(gRun.near_frame, "run-telescope-near.png") &&
            SaveFrame(gRun.found_frame, "run-telescope-found.png"),
        "the approach's frames are saved");
  std::string way;
  for (const look& l : gRun.looks) way += std::to_string(l.distance) + ":" + std::to_string(l.lit) + " ";
  std::fprintf(stderr, "told '%s'\nguide darkest %d, sky brightest %d (%d seen)\nway in %s\nfound %d held %d lit %d, fails %d (%s)\n",
               gRun.told.c_str(), gRun.guide_darkest, gRun.sky_brightest, gRun.sky_seen, way.c_str(), gRun.matched, gRun.held,
               gRun.lit_over_kite, check.Fails(), gSteps.Failure().c_str());
  check.Exit();
}

TEST(TelescopeRun, TheLensCarriesTheChartsKiteAndLightsStarsOnTheWayToTheSkysOwn) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
