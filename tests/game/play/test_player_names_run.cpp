// The running game's players window showing stored names that are not plain words: a name with
// a space, a name that looks like markup, a name holding bytes that are not UTF-8 and a name too
// long for its row. From the main menu "Players" opens the window; each row shows its name on
// one line inside the row (the long one smaller, then cut with an ellipsis), the markup as the
// characters typed, and each byte that is not UTF-8 as the replacement character. The frame's
// label patches carry ink out to the end of each laid-out line (run-player-names.png).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/text_escape.h"
#include "core/app/platform.h"
#include "core/text/textgraphic.h"
#include "core/window/button.h"
#include "core/window/text.h"
#include "core/window/window.h"
#include "persist/profiles.h"
#include "support/run_steps.h"
#include "support/fresh_data_folder.h"
#include "support/game_run.h"
#include "support/demo_points.h"

using namespace QM50;

namespace {

using namespace game_run;
using namespace demo_points;

constexpr int kRows = 5;

const char* const kNames[] = {
    "Anna Maria",
    "<b>Bo</b> \\Ek",
    "Zo\xFF\xFE" "e",
    "Bartholomew Fitzgerald-Wolstenholme of the Harbourside Lighthouse",
};

enum phase { kMenu, kUsersOpen, kBlanked, kDone };

struct row_record {
  std::string text;
  int lines = -1;
  int extent_right = 0, width = 0;
  int ink_right = -1;  // rightmost column of the label's box that the text changed, box-relative
  int text_right = 0;  // where the laid-out line ends, box-relative
  float replaced_width = -1, shown_width = -1;
};

TRunSteps<phase> gSteps(kMenu);
TFrameSettle gRowsSettle(8, 4);  // the rows' boxes once the players window has faded in

struct run_record {
  std::vector<uint32_t> shown, blank;
  std::vector<std::string> stored;
  row_record rows[kRows];
} gRun;

TText* RowLabel(int row) {
  TButton* b = TButton::Cast(find_window(str::Format("listbox_button%d", row).c_str()));
  return b ? TText::Cast(b->FindChildWindow("label", -1)) : nullptr;
}

// The width a text takes laid out on one line in the label's font and size.
float LineWidth(const TTextGraphic& like, const str& text) {
  auto g = TTextGraphic::Create(text, 4000, like.GetHeight(), TTextGraphic::kNoWrap, like.GetFontName(),
                                like.GetFontSize(), TVec4(1, 1, 1, 1));
  TRect r;
  g->GetTextExtent(r, 1.0f);
  return float(r.Width());
}

void Record() {
  for (int i = 0; i < kRows; ++i) {
    TText* label = RowLabel(i);
    TTextGraphic* g = label ? label->GetGraphic() : nullptr;
    if (!g) continue;
    row_record& r = gRun.rows[i];
    r.text = label->GetText().c_str();
    r.lines = g->GetLineCount();
    TRect extent;
    g->GetTextExtent(extent, 1.0f);
    r.extent_right = extent.right;
    r.width = g->GetWidth();
    r.text_right = extent.right;
    if (r.text.find("Zo") == 0) {
      r.shown_width = float(extent.Width());
      r.replaced_width = LineWidth(*g, str("Zo\xEF\xBF\xBD\xEF\xBF\xBD" "e"));
    }
  }
}

void Ink() {
  for (int i = 0; i < kRows; ++i) {
    TText* label = RowLabel(i);
    if (!label) continue;
    const TRect box = label->GetGlobalRect();
    row_record& r = gRun.rows[i];
    for (int x = box.right - 1; x >= box.left && r.ink_right < 0; --x)
      if (Changed(gRun.shown, gRun.blank, x, box.top, x + 1, box.bottom) > 0) r.ink_right = x - box.left;
  }
}

// Whether every row's label patch differs between the shown frame and this one: each row's text
// has gone from the screen.
bool EveryRowChanged(const std::vector<uint32_t>& now) {
  for (int i = 0; i < kRows; ++i) {
    TText* label = RowLabel(i);
    if (!label) return false;
    const TRect box = label->GetGlobalRect();
    if (Changed(gRun.shown, now, box.left, box.top, box.right, box.bottom) <= 0) return false;
  }
  return true;
}

void Draw() {
  game_draw_callback();
  profiles* store = game_profiles();
  switch (gSteps.Now()) {
    case kMenu:
      if (!store || !MenuTakesClicks())
        break;
      for (const char* name : kNames) store->add_user(name);
      for (int i = 0; i < store->get_num_users(); ++i) gRun.stored.push_back(store->get_user_name_at(i).c_str());
      Click(kUsersX, kUsersY);
      gSteps.Next(kUsersOpen);
      break;
    case kUsersOpen:
      // The rows' frame is read once the window is up with its last row and nothing in the rows
      // changes any more (it has faded in, its text is drawn).
      if (find_window("users_window") && RowLabel(kRows - 1)) {
        TRect rows = RowLabel(kRows - 1)->GetGlobalRect();
        for (int i = 0; i < kRows - 1; ++i)
          if (TText* label = RowLabel(i)) {
            const TRect r = label->GetGlobalRect();
            rows = TRect(std::min(rows.left, r.left), std::min(rows.top, r.top), std::max(rows.right, r.right),
                         std::max(rows.bottom, r.bottom));
          }
        gRowsSettle.Box(rows.left, rows.top, rows.right, rows.bottom);
      }
      if (!gSteps.UntilSettled(gRowsSettle, find_window("users_window") && RowLabel(kRows - 1), 2000,
                               "the players window did not come to rest with its rows"))
        break;
      Record();
      gRun.shown = gRowsSettle.Frame();
      // The same rows without their text: what the text drew is what differs.
      for (int i = 0; i < kRows; ++i)
        if (TText* label = RowLabel(i)) label->SetText(str());
      gSteps.Next(kBlanked);
      break;
    case kBlanked:
      // The blank rows read once every row's text has gone from the screen (after the limit,
      // what the frame shows tells it did not).
      gRun.blank = ReadFrame();
      if (!gSteps.WaitFor(EveryRowChanged(gRun.blank), 600)) break;
      Ink();
      gSteps.Finish(kDone);
      break;
    case kDone:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 20000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("player-names-run-test", game_init_callback, Draw, Update);
  TRunChecks check;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gRun.stored.size() == size_t(kRows), "the first player and the four names are stored");
  for (int i = 0; i < kRows && size_t(i) < gRun.stored.size(); ++i) {
    const row_record& r = gRun.rows[i];
    const std::string escaped = escape_markup(str(gRun.stored[size_t(i)].c_str())).c_str();
    const bool cut = r.text != escaped;
    std::fprintf(stderr, "row %d '%s': lines %d, extent %d of %d, ink to %d\n", i, r.text.c_str(), r.lines, r.extent_right,
                 r.width, r.ink_right);
    check(r.lines == 1, "each name is shown on one line");
    check(r.extent_right <= r.width, "each name stays inside its row");
    if (cut) {
      const std::string ellipsis = "\xE2\x80\xA6";
      check(r.text.size() > ellipsis.size() + 12 && r.text.compare(r.text.size() - ellipsis.size(), ellipsis.size(), ellipsis) == 0 &&
                escaped.compare(0, r.text.size() - ellipsis.size(), r.text, 0, r.text.size() - ellipsis.size()) == 0,
            "only the long name is cut, after a good part of it, with an ellipsis");
      check(escaped.size() > 40, "only the long name is cut");
    }
    check(r.ink_right >= r.text_right - 6 && r.ink_right <= r.width, "the frame shows ink out to the end of the line");
  }
  const row_record& zoe = gRun.rows[3];
  check(zoe.shown_width > 0 && std::abs(zoe.shown_width - zoe.replaced_width) < 0.5f,
        "the two bytes that are not UTF-8 show as two replacement characters");
  check(SaveFrame(gRun.shown, "run-player-names.png"), "the players window frame is saved");
  std::fprintf(stderr, "code %d, at %d, zoe %.1f / %.1f, fails %d\n", code, int(gSteps.Now()), zoe.shown_width, zoe.replaced_width,
               check.Fails());
  check.Exit();
}

TEST(PlayerNamesRun, StoredNamesShowWholeOnOneLineWithBadBytesReplaced) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
