// A stored player whose name holds characters the game's fonts lack (Arabic, Hebrew, an emoji, a
// combining accent), met by the running game's main menu: the welcome line shows the
// replacement character for each of them, as many as there are, instead of closing the name up
// around them. The line's ink spans the laid-out text (run-name-marks.png). Such a name typed
// into the players window's name requester, each character arriving whole as a keyboard layout
// or an input method gives it, keeps what the fonts draw (the line refuses the others as they
// are typed), and the stored name and the players list are what the line showed
// (run-typed-name-marks.png).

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
#include "core/window/button.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "persist/profiles.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/menu_walks.h"
#include "support/run_steps.h"
#include "support/demo_points.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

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
      if (Gold(gShown[size_t(y) * kWidth + size_t(x)])) {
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

// The name typed through the players window, character by character.
namespace typed {

// "Ann", "Shalom" in Hebrew, "Salam" in Arabic, a rocket and an e with two acute accents (one
// composed, one combining): 18 characters, within the line's 20.
const char kTyped[] = "Ann \xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D \xD8\xB3\xD9\x84\xD8\xA7\xD9\x85 \xF0\x9F\x9A\x80 \xC3\xA9\xCC\x81";
// What the line takes of it: a character no font of the game can draw is refused as it is
// typed, so the name holds only what every screen can show; the composed e is kept.
const char kTaken[] = "Ann    \xC3\xA9";

enum phase { kNewName, kTyping, kEntered, kDone };

TRunChecks gChecks;
TRunSteps<phase> gSteps(kNewName, &gChecks);
TFrameSettle gSettle;
struct record {
  std::string line, stored, row;
  float line_width = -1, line_shown = -1, row_width = -1, row_shown = -1;
} gRun;

std::string Text(const char* name) {
  TText* t = TText::Cast(find_window(name));
  return t ? t->GetText().c_str() : std::string();
}

// A label's laid-out width, and the width of `shown` laid out in its font and size.
void Widths(TText* label, const char* shown, float* width, float* shownWidth) {
  TTextGraphic* g = label ? label->GetGraphic() : nullptr;
  if (!g) return;
  TRect extent;
  g->GetTextExtent(extent, 1.0f);
  *width = float(extent.Width());
  *shownWidth = LineWidth(*g, shown);
}

TText* RowShowing(const std::string& name) {
  for (int row = 0; row < 5; ++row) {
    TButton* b = TButton::Cast(find_window(str::Format("listbox_button%d", row).c_str()));
    TText* label = b ? TText::Cast(b->FindChildWindow("label", -1)) : nullptr;
    if (label && std::string(label->GetText().c_str()) == name) return label;
  }
  return nullptr;
}

void Draw() {
  game_draw_callback();
  switch (gSteps.Now()) {
    case kNewName:
      if (!ToNewPlayerName(gSteps)) break;
      Type(kTyped);
      gSteps.Next(kTyping);
      break;
    case kTyping: {
      // The line holds what it took once the last character has come (the e typed last); its
      // width is read when the caret blinks off, so that only the name is laid out.
      TText* edit = TText::Cast(find_window("req_name_edit"));
      const bool whole = Text("req_name_edit") == kTaken;
      const bool caretOff = edit && std::string(edit->GetGraphic() ? edit->GetGraphic()->GetText().c_str() : "")
                                            .find("<cursor>") == std::string::npos;
      gRun.line = Text("req_name_edit");
      if (!gSteps.Until(whole && caretOff, 1200, "the typed name did not reach the name line whole")) break;
      gRun.line = Text("req_name_edit");
      Widths(edit, kTaken, &gRun.line_width, &gRun.line_shown);
      Key(SDLK_RETURN);
      gSteps.Next(kEntered);
      break;
    }
    case kEntered: {
      TText* row = RowShowing(kTaken);
      if (row) {
        const TRect box = row->GetGlobalRect();
        gSettle.Box(box.left, box.top, box.right, box.bottom);
      }
      const bool ready = !find_window("req_name_window") && Ready("users_window") && row;
      if (!gSteps.UntilSettled(gSettle, ready, 3000, "the players list did not show the typed name")) break;
      gRun.stored = game_profiles() ? game_profiles()->get_user_name().c_str() : "";
      gRun.row = row->GetText().c_str();
      Widths(row, kTaken, &gRun.row_width, &gRun.row_shown);
      gChecks(SaveFrame(gSettle.Frame(), "run-typed-name-marks.png"), "the players window's frame is saved");
      TPlatform::Instance()->Quit(0);
      gSteps.Next(kDone);
      break;
    }
    case kDone:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

void RunAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("typed-name-marks-test", game_init_callback, Draw, Update);
  gChecks(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 after its last step");
  gChecks(gRun.line == kTaken, "the name line takes every character the fonts draw and no other");
  gChecks(gRun.stored == kTaken, "the new player's stored name is the name the line showed");
  gChecks(gRun.line_width > 0 && std::fabs(gRun.line_width - gRun.line_shown) < 0.5f,
          "the name line lays out the name it holds, nothing hidden in it");
  gChecks(gRun.row_width > 0 && std::fabs(gRun.row_width - gRun.row_shown) < 0.5f,
          "the players list shows the name as the line showed it");
  std::fprintf(stderr, "line '%s' %.1f / %.1f, stored '%s', row '%s' %.1f / %.1f (%s), fails %d\n", gRun.line.c_str(),
               gRun.line_width, gRun.line_shown, gRun.stored.c_str(), gRun.row.c_str(), gRun.row_width,
               gRun.row_shown, gSteps.Failure().c_str(), gChecks.Fails());
  gChecks.Exit();
}

}  // namespace typed

TEST(NameMarksRun, ATypedNameKeepsWhatTheLineShowsAndTheListShowsIt) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(typed::RunAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
