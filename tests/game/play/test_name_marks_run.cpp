// A stored player whose name holds characters the game's fonts lack (Arabic, Hebrew, an emoji, a
// combining accent), met by the running game's main menu: the welcome line shows the
// replacement character for each of them, as many as there are, instead of closing the name up
// around them. The line's ink spans the laid-out text (run-name-marks.png).

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "core/app/computerid.h"
#include "core/app/platform.h"
#include "core/file/prefsdb.h"
#include "core/text/textgraphic.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/run_steps.h"

using namespace QM50;

namespace {

using namespace game_run;

// "Salam" in Arabic and Hebrew, a smile and an accented e written as e and a combining accent.
const char kName[] = "Salam \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xF0\x9F\x98\x80 e\xCC\x81";
// The same with each of those characters as the replacement character.
const char kShown[] =
    "Salam \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD \xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD "
    "\xEF\xBF\xBD e\xEF\xBF\xBD";

TRunChecks gChecks;
TRunSteps<> gSteps(0, &gChecks);
TFrameSettle gSettle;
std::string gText;
float gWidth = -1, gShownWidth = -1;
int gTextLeft = 0, gTextRight = 0, gInkLeft = -1, gInkRight = -1;
std::vector<uint32_t> gShown;

// The player, current and with the story begun, is stored before the program's first open of
// the database (the computer identifier's).
str PlantThenMakeComputerId() {
  {
    TPrefsDB db(true);
    db.SetString("name", kName, 0, false);
    db.SetString("finished", "0", 0, false);
    db.SetString("curuser", "0", -1, false);
    gChecks(db.Commit(), "the player was not written");
  }
  return MakeComputerId();
}

TText* Welcome() { return TText::Cast(find_window("main_menu_welcome")); }

// The width a text takes laid out on one line in the label's font and size.
float LineWidth(const TTextGraphic& like, const std::string& text) {
  auto g = TTextGraphic::Create(str(text.c_str()), 4000, like.GetHeight(), TTextGraphic::kNoWrap, like.GetFontName(),
                                like.GetFontSize(), TVec4(1, 1, 1, 1));
  TRect r;
  g->GetTextExtent(r, 1.0f);
  return float(r.Width());
}

// Whether a pixel is of the line's gold ink (rain and sky are pale or blue).
bool Gold(uint32_t px) { return Channel(px, 16) > 170 && Channel(px, 8) > 130 && Channel(px, 16) - Channel(px, 0) > 70; }

void Draw() {
  game_draw_callback();
  if (gSteps.Now() != 0) return;
  // The menu greets the player; its line is read once the frame rests under it.
  TText* label = Welcome();
  TTextGraphic* g = label ? label->GetGraphic() : nullptr;
  const bool greeted = g && MenuTakesClicks() && std::string(label->GetText().c_str()).find("Salam") != std::string::npos;
  if (label) {
    const TRect box = label->GetGlobalRect();
    gSettle.Box(box.left, box.top, box.right, box.bottom);
  }
  if (!gSteps.UntilSettled(gSettle, greeted, 4000, "the menu did not greet the player")) return;
  gText = label->GetText().c_str();
  TRect extent;
  g->GetTextExtent(extent, 1.0f);
  gWidth = float(extent.Width());
  gTextLeft = extent.left;
  gTextRight = extent.right;
  const size_t at = gText.find(kName);
  if (at != std::string::npos) gShownWidth = LineWidth(*g, std::string(gText).replace(at, sizeof kName - 1, kShown));
  gShown = gSettle.Frame();
  // Where the line's ink lies across its box.
  const TRect box = label->GetGlobalRect();
  for (int x = box.left; x < box.right; ++x)
    for (int y = box.top; y < box.bottom; ++y)
      if (Gold(gShown[size_t(y) * demo_points::kWidth + size_t(x)])) {
        if (gInkLeft < 0) gInkLeft = x - box.left;
        gInkRight = x - box.left;
        break;
      }
  gSteps.Finish();
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

void RunAndCheck() {
  use_fresh_data_folder();
  TPlatform::SetComputerIdMaker(PlantThenMakeComputerId);
  const int code = RunGameProgram("name-marks-test", game_init_callback, Draw, Update);
  gChecks(code == 0 && gSteps.Now() == 1, "the run ends with code 0 after its last step");
  gChecks(gText.find(kName) != std::string::npos, "the welcome line holds the stored name");
  gChecks(gWidth > 0 && std::fabs(gWidth - gShownWidth) < 0.5f,
          "each character the fonts lack shows as one replacement character");
  // Drawn where laid out: the ink spans the line from end to end, the marks with it.
  gChecks(gInkLeft >= 0 && std::abs(gInkLeft - gTextLeft) <= 6 && std::abs(gInkRight - gTextRight) <= 6,
          "the line's ink does not span it");
  gChecks(SaveFrame(gShown, "run-name-marks.png"), "the menu's frame is saved");
  std::fprintf(stderr, "'%s': width %.1f / %.1f, ink %d-%d, text %d-%d (%s), fails %d\n", gText.c_str(), gWidth,
               gShownWidth, gInkLeft, gInkRight, gTextLeft, gTextRight, gSteps.Failure().c_str(), gChecks.Fails());
  gChecks.Exit();
}

TEST(NameMarksRun, CharactersTheFontsLackShowAsReplacementMarks) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
