// The diary's pages with what a player has found, in the running game played by injected SDL
// input through its own callbacks, window scripts and the offscreen device: in the cabin a
// click on the lantern shakes out its power and a jewel piece, both taken by clicks, and the
// captain's note is read and so kept. The diary's journal then shows the captain's note with
// its whole text inside the note, on plain paper (run-diary-content-journal.png); the map's
// jewels note counts the one piece found against the three of the game
// (run-diary-content-map.png); the jewels page shows the first jewel in colour and the two not
// found grey and faint (run-diary-content-jewels.png).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/text/textgraphic.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "persist/diary_progress.h"
#include "puzzles/obj_note.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/run_steps.h"
#include "support/text_fit.h"
#include "support/tutorial_hint.h"
#include "ui/win_game.h"
#include "ui/win_journal.h"
#include "ui/win_main_menu.h"
#include "ui/win_map.h"
#include "ui/win_tirels.h"

using namespace QM50;

namespace {

using namespace demo_points;
using namespace game_run;
// The power and the jewel piece the cabin's lantern shakes out, the captain's note and an empty
// place of the cabin (a click there closes the read note).
constexpr int kPowerX = 400, kPowerY = 270;
constexpr int kJewelX = 520, kJewelY = 280;
constexpr int kNoteX = 522, kNoteY = 512;
constexpr int kEmptyX = 150, kEmptyY = 300;
// The plate of the game's message box.
constexpr int kMessageOkX = 512, kMessageOkY = 456;
// The jewels page: the middles of its three jewels (the board at 262, 170; jewels 150 apart).
constexpr int kJewelsY = 336;
constexpr int kJewelsX[] = {362, 512, 662};

enum phase { kCabin, kLantern, kPower, kJewel, kNote, kNoteOpen, kDiary, kJournal, kMap, kDone };

TRunSteps<phase> gSteps(kCabin);

struct run_record {
  const TWindow* message_read = nullptr;
  std::vector<std::string> misfits;
  bool note_kept = false, note_shown = false;
  std::string note_text;
  int note_w = 0, note_h = 0;
  TRect note_extent{};
  std::string map_text;
  std::vector<bool> jewels_shown;
  std::vector<uint32_t> journal_frame, map_frame, jewels_frame;
  std::string held;  // what held the game when a step failed
} gRun;
TTutorialHintCloser gHint;
TCabinEntry gCabin(gHint);
// The game's messages (the first power's, the first jewel's), closed with their plate.
TRequesterCloser gMessages(Click, kMessageOkX, kMessageOkY);
TFrameSettle gSettle;

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }
bool Playing(t5_board* b) {
  return b && b->current_scene_name() == "airship1" && b->states().root_id() == kStateGame &&
         !find_window("req_tutorial_window") && !find_window("game_req_window");
}
bool Active(t5_board* b, const char* name) {
  object* o = b ? b->registry()->find(b->get_current_scene(), name) : nullptr;
  return o && o->is_active();
}
obj_note* Note(t5_board* b) {
  return b ? dynamic_cast<obj_note*>(b->registry()->find(b->get_current_scene(), "captain_note")) : nullptr;
}
// What held the game, with the note's own state.
std::string HeldBy(t5_board* b) {
  std::string held = PlayHeldBy(b);
  if (const obj_note* note = Note(b)) {
    char line[160];
    std::snprintf(line, sizeof line, "; note running %d animating %d closing %d to the diary %d active %d", note->is_running(),
                  note->animating(), note->closing(), note->flying_to_diary(), note->is_active());
    held += line;
  }
  return held;
}

// Below each jewel's highlight, on its outer facet, in the jewels page's frame.
uint32_t JewelPixel(int i) { return gRun.jewels_frame[size_t(kJewelsY + 20) * kWidth + size_t(kJewelsX[i])]; }
bool AmberShown() {
  return gRun.jewels_frame.size() == size_t(kWidth) * kHeight && Channel(JewelPixel(0), 16) - Channel(JewelPixel(0), 0) > 100;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  // Each message's texts fit their boxes, read once it takes clicks, before its plate is clicked.
  if (TWindow* message = find_window("game_req_window"); message && message != gRun.message_read && Ready("button1")) {
    gRun.message_read = message;
    for (const std::string& bad : text_fit::TextsOutsideTheirBoxes(message)) gRun.misfits.push_back(bad);
  }
  gMessages.Step();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  switch (gSteps.Now()) {
    case kCabin:
      if (!gCabin.Step(gSteps)) break;
      Click(kLanternX, kLanternY);
      gSteps.Next(kLantern);
      break;
    case kLantern:
      // The lantern's first touch shakes out its power and a jewel piece.
      if (!gSteps.Until(Playing(b) && Active(b, "lantern_power") && Active(b, "lantern_jewel"), 3000,
                        "the lantern shook out no power and jewel piece")) {
        if (gSteps.Every(60)) Click(kLanternX, kLanternY);
        break;
      }
      Click(kPowerX, kPowerY);
      gSteps.Next(kPower);
      break;
    case kPower:
      // Taken once it has flown to the stats panel and its message has been closed; a click
      // while it flies does nothing.
      if (!gSteps.Until(Playing(b) && !Active(b, "lantern_power"), 3000, "the lantern's power was not taken")) {
        if (gSteps.Every(60)) Click(kPowerX, kPowerY);
        break;
      }
      Click(kJewelX, kJewelY);
      gSteps.Next(kJewel);
      break;
    case kJewel:
      if (!gSteps.Until(Playing(b) && !Active(b, "lantern_jewel"), 3000, "the lantern's jewel piece was not taken")) {
        if (gSteps.Every(60)) Click(kJewelX, kJewelY);
        break;
      }
      Click(kNoteX, kNoteY);
      gSteps.Next(kNote);
      break;
    case kNote: {
      // Open once it has flown to its reading place.
      obj_note* note = Note(b);
      if (!gSteps.Until(note && note->is_running() && !note->animating(), 3000, "the captain's note did not open")) {
        if (note && !note->is_running() && gSteps.Every(60)) Click(kNoteX, kNoteY);
        break;
      }
      Click(kEmptyX, kEmptyY);
      gSteps.Next(kNoteOpen);
      break;
    }
    case kNoteOpen:
      // The read note closes at a click once its reading time is over: a player clicks again
      // until it has gone.
      if (!Playing(b)) {
        if (gSteps.Every(30)) Click(kEmptyX, kEmptyY);
        if (gSteps.Over(3000)) gSteps.Fail("the captain's note did not close");
        break;
      }
      // Back in play, the note read is kept in the diary: waited for, up to a limit.
      if (diary_progress* diary = diary_progress::instance()) {
        for (const auto& c : diary->enabled_chapters())
          for (const auto& n : c.notes) gRun.note_kept = gRun.note_kept || n == "captain_note";
      }
      if (!gSteps.WaitFor(gRun.note_kept, 1200)) break;
      Mouse(SDL_MOUSEMOTION, kDiaryX, kDiaryY);
      gSteps.Next(kDiary);
      break;
    case kDiary: {
      // The diary button opens its book under the pointer, then takes the click.
      win_journal* j = win_journal::Cast(find_window("journal_window"));
      if (!j) {
        if (gSteps.Every(60)) Click(kDiaryX, kDiaryY);
        if (gSteps.Over(3000)) gSteps.Fail("the diary did not open");
        break;
      }
      // Read once the book has faded in over the game and its frame has settled.
      if (!gSteps.UntilSettled(gSettle, Ready("journal_window"), 3000, "the journal did not settle")) break;
      for (int k : j->visible_notes()) {
        if (TTextGraphic* g = j->note_slot(k).mText.get_graphic(); g && g->GetText().Find("captain") >= 0) {
          gRun.note_shown = true;
          gRun.note_text = g->GetText().c_str();
          gRun.note_w = g->GetWidth();
          gRun.note_h = g->GetHeight();
          g->GetTextExtent(gRun.note_extent, 1.0f);
        }
      }
      gRun.journal_frame = gSettle.Frame();
      gSettle.Reset();
      Click(kDiaryTab1X, kDiaryTabY);  // the map
      gSteps.Next(kJournal);
      break;
    }
    case kJournal: {
      win_map* m = win_map::Cast(find_window("map_window"));
      if (!gSteps.UntilSettled(gSettle, m && Ready("map_window"), 3000, "the map did not open and settle")) break;
      if (TTextGraphic* g = m->jewels_text().get_graphic()) gRun.map_text = g->GetText().c_str();
      gRun.map_frame = gSettle.Frame();
      Click(kDiaryTab2X, kDiaryTabY);  // the jewels
      gSteps.Next(kMap);
      break;
    }
    case kMap: {
      win_tirels* t = win_tirels::Cast(find_window("tirels_window"));
      if (!gSteps.Until(t && Ready("tirels_window"), 3000, "the jewels page did not open")) break;
      // The board fades in over half a second: its frame is read until the jewel found shows
      // its colour, up to a limit (the frame at the limit is checked as it is).
      gRun.jewels_frame = ReadFrame();
      if (!gSteps.WaitFor(AmberShown(), 1200)) break;
      for (const auto& name : t->jewels()) gRun.jewels_shown.push_back(Shown((std::string("tirels_") + name.c_str()).c_str()));
      gSteps.Finish(kDone);
      break;
    }
    default:
      break;
  }
  if (!gSteps.Failure().empty() && gRun.held.empty()) gRun.held = HeldBy(b);
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 6000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  TCabinEntry::IgnoreMoving(gSettle);
  const int code = RunGameProgram("diary-content-run-test", game_init_callback, Draw, Update);
  TRunChecks check;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0 on the jewels page");
  if (!gRun.held.empty()) std::fprintf(stderr, "held by: %s\n", gRun.held.c_str());
  for (const std::string& bad : gRun.misfits) std::fprintf(stderr, "text outside its box: %s\n", bad.c_str());
  check(gMessages.Seen() >= 1 && gRun.misfits.empty(), "the game's messages on the way hold their texts");
  check(gRun.note_kept && gRun.note_shown, "the captain's note read in the cabin is in the journal");
  check(gRun.note_extent.top >= 0 && gRun.note_extent.bottom <= gRun.note_h && gRun.note_extent.left >= 0 &&
            gRun.note_extent.right <= gRun.note_w,
        "the captain's note holds its whole text");
  check(SaveFrame(gRun.journal_frame, "run-diary-content-journal.png"), "the journal frame is saved");
  check(gRun.map_text.find("Jewel pieces: 1 / 3") != std::string::npos, "the map counts one piece of three");
  check(SaveFrame(gRun.map_frame, "run-diary-content-map.png"), "the map frame is saved");
  check(gRun.jewels_shown == std::vector<bool>({true, false, false}), "the jewels page colours the one jewel found");
  if (gRun.jewels_frame.size() == size_t(kWidth) * kHeight) {
    // Below each jewel's highlight, on its outer facet: the amber found in its colour, the teal
    // and the ruby not found without theirs.
    const uint32_t amber = JewelPixel(0), teal = JewelPixel(1), ruby = JewelPixel(2);
    std::fprintf(stderr, "jewels %06x %06x %06x\n", amber & 0xFFFFFF, teal & 0xFFFFFF, ruby & 0xFFFFFF);
    check(Channel(amber, 16) - Channel(amber, 0) > 100, "the amber found shows its colour");
    check(Channel(teal, 8) - Channel(teal, 16) < 40, "the teal not found shows no colour");
    check(Channel(ruby, 16) - Channel(ruby, 8) < 40, "the ruby not found shows no colour");
  }
  check(SaveFrame(gRun.jewels_frame, "run-diary-content-jewels.png"), "the jewels frame is saved");
  CheckLogNamesNothingMissing(check, ReadRunLog(), {"could not be loaded", "is missing"});
  std::fprintf(stderr, "code %d at %d, note '%s' %dx%d extent %d..%d x %d..%d, map '%s', fails %d\n", code, int(gSteps.Now()),
               gRun.note_text.c_str(), gRun.note_w, gRun.note_h, gRun.note_extent.left, gRun.note_extent.right,
               gRun.note_extent.top, gRun.note_extent.bottom, gRun.map_text.c_str(), check.Fails());
  check.Exit();
}

TEST(DiaryContentRun, TheFoundNoteThePieceCountAndTheJewelsInTheRunningGame) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
