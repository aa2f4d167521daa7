// The game's own pointer over whatever is open, played by injected input as a new player in the
// running game (offscreen, the game's 1024 x 768 window). The pointer rests on a place, the
// frame is read once it has settled, then the pointer moves well away and the frame is read
// again: at the place, the arrow's own pixels show on screen with the pointer there and not
// without it, and the system pointer stays hidden (one pointer, not two). Places:
// - the cabin's first-visit hint: its "Got it" button and the darkened scene around it;
// - the captain's note, open over the cabin (a page of the scene);
// - the diary's journal page (a window over the game);
// - the first jewel's message box in the square: its button, its body and just beyond its corner.
// The frames with the pointer are saved as pointer-<place>.png.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_mouse.h"
#include "board/cursor_manager.h"
#include "board/t5_board.h"
#include "core/base/str.h"
#include "core/render/imagecodec.h"
#include "puzzles/obj_note.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/story_route.h"
#include "ui/win_req_tutorial.h"

using namespace QM50;

namespace {

using namespace game_run;
using story_route::Find;
using story_route::GameBoard;
using story_route::Playing;

constexpr int kJewelX = 960, kJewelY = 440;

// A place the pointer rests on, where it goes to be away from it, and the pixels around it that
// may go on changing once it has settled (the square's rain beyond the box).
struct place {
  const char* name;
  int x, y;
  int away_x, away_y;
  int moving = 30;
};
constexpr place kHintPlaces[] = {{"hint-button", demo_points::kHintOkX, demo_points::kHintOkY, 820, 600},
                                 {"hint-scene", 300, 560, 820, 160}};
constexpr place kNotePlaces[] = {{"note", 430, 420, 900, 700}};
constexpr place kDiaryPlaces[] = {{"diary", 300, 300, 760, 520}};
constexpr place kBoxPlaces[] = {{"box-button", story_route::kRequesterOkX, story_route::kRequesterOkY, 120, 120},
                                {"box-body", 330, 300, 120, 640},
                                {"box-corner", 800, 522, 120, 120, 2500}};

TRunChecks gChecks;

enum phase { kMenu, kHint, kHintClosed, kNoteOpen, kNote, kNoteClosed, kDiary, kDiaryClosed, kSquare, kBox, kDone };
TRunSteps<phase> gSteps(kMenu, &gChecks);
TPlayClicker gPlay;
TFrameSettle gSettle;

// One place's measure: the frame with the pointer on it and the frame with it away, and whether
// the system pointer showed with the game's pointer there.
struct measure {
  std::string name;
  int x = 0, y = 0;
  std::vector<uint32_t> with, without;
  int system_shown = -1;
};
std::vector<measure> gMeasures;

// Rests the pointer on each place in turn, then away from it, and reads both frames once the
// screen around the place has settled. True once every place is measured.
class TPlaceMeasure {
 public:
  template <size_t N>
  void Start(const place (&places)[N]) {
    mPlaces.assign(places, places + N);
    mAt = 0;
    mAway = false;
    mMoved = false;
  }
  bool Step(bool state) {
    if (mAt >= mPlaces.size()) return true;
    const place& p = mPlaces[mAt];
    const int x = mAway ? p.away_x : p.x, y = mAway ? p.away_y : p.y;
    if (!mMoved) {
      Mouse(SDL_MOUSEMOTION, x, y);
      gSettle = TFrameSettle(8, p.moving);
      gSettle.Box(p.x - 40, p.y - 40, p.x + 40, p.y + 40);
      mMoved = true;
      return false;
    }
    const bool there = state && game_mouse_x() == float(x) && game_mouse_y() == float(y);
    if (!gSettle.Look(there)) {
      if (gSteps.Over(3000)) {
        std::fprintf(stderr, "%s: %d pixels still change; state %d, pointer at %.0f,%.0f\n", p.name, gSettle.LastChanged(),
                     int(state), game_mouse_x(), game_mouse_y());
        SaveFrame(ReadFrame(), (std::string("pointer-") + p.name + "-unsettled.png").c_str());
        gSteps.Fail("the screen around a place did not settle");
      }
      return false;
    }
    if (!mAway) {
      gMeasures.push_back({p.name, p.x, p.y, gSettle.Frame(), {}, SDL_ShowCursor(SDL_QUERY)});
      SaveFrame(gSettle.Frame(), (std::string("pointer-") + p.name + ".png").c_str());
    } else {
      gMeasures.back().without = gSettle.Frame();
      ++mAt;
    }
    mAway = !mAway;
    mMoved = false;
    return mAt >= mPlaces.size();
  }

 private:
  std::vector<place> mPlaces;
  size_t mAt = 0;
  bool mAway = false, mMoved = false;
};
TPlaceMeasure gMeasure;

// The game's arrow as the game loads it: its pixels and where it lies from the pointer.
struct arrow_image {
  std::vector<uint32_t> px;
  uint32_t w = 0, h = 0;
  int cx = 0, cy = 0;
} gArrow;
void ReadArrow() {
  uint32_t* px = nullptr;
  bool alpha = false;
  if (DecodePngImage(str("misc/pointers/arrow.png"), &px, &gArrow.w, &gArrow.h, &alpha)) {
    gArrow.px.assign(px, px + size_t(gArrow.w) * gArrow.h);
    FreeImagePixels(px);
  }
  tirel_cursor* cursor = game_cursor();
  if (const cursor_manager::pointer_image* arrow = cursor ? cursor->image(tirel_cursor::kGamePointer) : nullptr) {
    gArrow.cx = arrow->cx;
    gArrow.cy = arrow->cy;
  }
}

win_req_tutorial* Hint() { return dynamic_cast<win_req_tutorial*>(find_window("req_tutorial_window")); }
bool HintStands() {
  win_req_tutorial* hint = Hint();
  return hint && hint->get_darkener().is_active() && !hint->get_darkener().is_fading() && Ready("req_tutorial_ok");
}
obj_note* Note(t5_board* b) { return b ? dynamic_cast<obj_note*>(Find(b, "captain_note")) : nullptr; }

void Draw() {
  game_draw_callback();
  t5_board* b = GameBoard();
  switch (gSteps.Now()) {
    case kMenu:
      if (!PlayUntilBoard(gSteps, gPlay)) return;
      ReadArrow();
      gMeasure.Start(kHintPlaces);
      return gSteps.Next(kHint);
    case kHint:
      if (!gSteps.Until(Hint() != nullptr, 4000, "the cabin's hint did not come")) return;
      if (!gMeasure.Step(HintStands())) return;
      Click(demo_points::kHintOkX, demo_points::kHintOkY);
      return gSteps.Next(kHintClosed);
    case kHintClosed:
      if (!gSteps.Until(!Hint() && Playing(b, "airship1") && story_route::Open(b), 2000, "the hint did not close"))
        return;
      Click(story_route::kNoteX, story_route::kNoteY);
      return gSteps.Next(kNoteOpen);
    case kNoteOpen: {
      obj_note* note = Note(b);
      if (!gSteps.Until(note && note->is_running() && !note->animating(), 1200, "the captain's note did not open"))
        return;
      gMeasure.Start(kNotePlaces);
      return gSteps.Next(kNote);
    }
    case kNote: {
      obj_note* note = Note(b);
      if (!gMeasure.Step(note && note->is_running() && !note->animating())) return;
      Click(story_route::kNoteCloseX, story_route::kNoteCloseY);
      return gSteps.Next(kNoteClosed);
    }
    case kNoteClosed: {
      obj_note* note = Note(b);
      if (note && note->is_running() && !note->animating() && gSteps.Again(60))
        Click(story_route::kNoteCloseX, story_route::kNoteCloseY);
      if (!gSteps.Until(!(note && note->is_active()) && story_route::Open(b), 1200, "the captain's note did not close"))
        return;
      Click(demo_points::kDiaryX, demo_points::kDiaryY);
      gMeasure.Start(kDiaryPlaces);
      return gSteps.Next(kDiary);
    }
    case kDiary:
      if (!gSteps.Until(find_window("journal_window") != nullptr, 1200, "the diary did not open")) return;
      if (!gMeasure.Step(Ready("journal_window"))) return;
      Click(demo_points::kDiaryCloseX, demo_points::kDiaryCloseY);
      return gSteps.Next(kDiaryClosed);
    case kDiaryClosed:
      if (!gSteps.Until(!find_window("journal_window") && story_route::Open(b), 1200, "the diary did not close")) return;
      b->change_scene("square", false, false, false);
      return gSteps.Next(kSquare);
    case kSquare:
      if (!gSteps.Until(Playing(b, "square") && story_route::Open(b), 4000, "the square was not reached")) return;
      Click(kJewelX, kJewelY);
      gMeasure.Start(kBoxPlaces);
      return gSteps.Next(kBox);
    case kBox:
      if (!gSteps.Until(find_window("game_req_window") != nullptr, 1200, "the jewel showed no message box")) return;
      if (!gMeasure.Step(Ready("button1"))) return;
      TPlatform::Instance()->Quit(0);
      return gSteps.Next(kDone);
    default:
      return;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 40000); }

// The arrow's opaque pixels, drawn with the pointer at (x, y), that show in the frame (within a
// tolerance of their colour).
int ArrowShown(const arrow_image& a, const std::vector<uint32_t>& frame, int x, int y, int* opaque) {
  *opaque = 0;
  if (frame.size() != size_t(demo_points::kWidth) * demo_points::kHeight) return -1;
  int shown = 0;
  for (uint32_t j = 0; j < a.h; ++j)
    for (uint32_t i = 0; i < a.w; ++i) {
      const uint32_t c = a.px[size_t(j) * a.w + i];
      const int fx = x + a.cx + int(i), fy = y + a.cy + int(j);
      if ((c >> 24) < 250 || fx < 0 || fy < 0 || fx >= demo_points::kWidth || fy >= demo_points::kHeight) continue;
      ++*opaque;
      shown += Near(frame[size_t(fy) * demo_points::kWidth + size_t(fx)], c, 40) ? 1 : 0;
    }
  return shown;
}

// The arrow's opaque pixels, drawn with the pointer at (x, y), where the two frames differ.
int ArrowChanged(const arrow_image& a, const std::vector<uint32_t>& with, const std::vector<uint32_t>& without, int x, int y) {
  int changed = 0;
  for (uint32_t j = 0; j < a.h; ++j)
    for (uint32_t i = 0; i < a.w; ++i)
      if ((a.px[size_t(j) * a.w + i] >> 24) >= 250)
        changed += Changed(with, without, x + a.cx + int(i), y + a.cy + int(j), x + a.cx + int(i) + 1, y + a.cy + int(j) + 1);
  return changed;
}

[[noreturn]] void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("pointer-windows-test", game_init_callback, Draw, Update);
  gChecks(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 at the message box");
  const arrow_image& arrow = gArrow;
  gChecks(!arrow.px.empty(), "the arrow's image is read");
  gChecks(gMeasures.size() == std::size(kHintPlaces) + std::size(kNotePlaces) + std::size(kDiaryPlaces) + std::size(kBoxPlaces),
          "every place is measured");
  for (const measure& m : gMeasures) {
    int opaque = 0;
    const int with = ArrowShown(arrow, m.with, m.x, m.y, &opaque);
    const int without = ArrowShown(arrow, m.without, m.x, m.y, &opaque);
    const int changed = ArrowChanged(arrow, m.with, m.without, m.x, m.y);
    std::fprintf(stderr,
                 "%s at %d,%d: %d of the arrow's %d pixels show with the pointer there, %d without, %d change; system "
                 "pointer %d\n",
                 m.name.c_str(), m.x, m.y, with, opaque, without, changed, m.system_shown);
    const std::string where = " (" + m.name + ")";
    gChecks(opaque > 50 && with >= opaque * 9 / 10, ("the game's arrow is drawn where the pointer is" + where).c_str());
    gChecks(without < opaque / 2 && changed > opaque / 2, ("the arrow goes with the pointer" + where).c_str());
    gChecks(m.system_shown == SDL_DISABLE, ("the system pointer is hidden under the game's" + where).c_str());
  }
  gChecks.Exit();
}

TEST(PointerOverWindowsRun, TheGamesArrowIsDrawnOverTheHintTheNoteTheDiaryAndTheMessageBox) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
