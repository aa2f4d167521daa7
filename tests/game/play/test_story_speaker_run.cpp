// The running game played by injected SDL mouse input through its own callbacks, window scripts
// and the offscreen device, for the objects that interrupt play and the deck's living objects:
// in the cabin the captain's letter opens as a story over the darkened cabin (the break state,
// the music paused, the hole around the letter, the photo, the voice; run-story-letter.png); an
// early click completes its text, which then shows whole in its box, full stops included
// (run-story-letter-whole.png), the click after its reading time closes it and the cabin
// says what was read. On the deck the sail is an animation object, the rigging a group, the
// chimney smokes and the ship's bell rings when clicked (run-story-deck.png). In the square the
// harbour master wakes when spoken to, talks with his mouth moving (run-story-master.png),
// shows his answers as the string table writes them, each starting with a capital,
// sends the player away for a wrong answer and asks again with his lead-in, then goes through
// his questions to the end, where the square says so and he stays silent. The log of the whole
// run names no missing file, label, sound or script.

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app/game_main.h"
#include "base/game_mouse.h"
#include "base/game_script.h"
#include "board/game_states.h"
#include "board/scene.h"
#include "board/t5_board.h"
#include "core/app/platform.h"
#include "core/file/stringtable.h"
#include "core/script/script.h"
#include "core/text/textgraphic.h"
#include "core/window/window.h"
#include "core/window/windowmanager.h"
#include "host/dxut/dxut.h"
#include "host/win32/window.h"
#include "objects/obj_animation.h"
#include "objects/obj_button.h"
#include "objects/obj_group.h"
#include "objects/obj_particles.h"
#include "objects/obj_speaker.h"
#include "objects/obj_story.h"
#include "base/game_sound.h"
#include "support/run_steps.h"
#include "support/cabin_entry.h"
#include "support/demo_points.h"
#include "support/fresh_data_folder.h"
#include "support/game_frame.h"
#include "support/game_run.h"
#include "support/sdl_click.h"
#include "support/tutorial_hint.h"
#include "support/story_route.h"
#include "ui/win_game.h"
#include "ui/win_main_menu.h"

using namespace QM50;

namespace {

using namespace game_run;

using namespace demo_points;
constexpr int kLetterX = 250, kLetterY = 503;
constexpr int kBellX = 146, kBellY = 400;
constexpr int kMasterX = 700, kMasterY = 380;
// A point on the scene away from every object.
constexpr int kEmptyX = 620, kEmptyY = 120;

TTutorialHintCloser gHint;  // closes the cabin's first-visit hint as a player would

enum phase {
  kMenu, kLoading, kCabin, kLetter, kEarly, kReading, kClosed, kDoor, kDeck, kBell, kLadder, kSquare, kSpeak,
  kWrong, kGoodbye, kAgain, kRight, kStatement, kLast, kAway, kFinished, kDone
};

TRunSteps<phase> gSteps(kMenu);
TPlayClicker gPlay;
TFrameSettle gSettle;

struct run_record {
  int asked_at = -1;  // current_question when he asked again
  std::chrono::steady_clock::time_point start;
  // The cabin.
  bool music_before = false, music_in_break = true, music_after = false;
  bool letter_break = false, letter_running = false, darkener = false, voice = false;
  bool completed_early = false, stayed_early = false;
  bool closed = false, game_after = false;
  std::string read_text, read_label_text;
  // The letter as its text graphic lays it out: the text, its lines, the box and the extent.
  std::string letter_text, letter_label_text;
  std::vector<std::string> letter_lines;
  int letter_overflow = -1, letter_width = 0, letter_left = 0, letter_right = 0;
  std::vector<uint32_t> letter_frame, letter_whole_frame, cabin_frame;
  // The deck.
  bool sail_is_animation = false;
  size_t rigging_members = 0;
  int smoke = 0;
  int bell_rings = -1;
  std::vector<uint32_t> deck_frame;
  // The square.
  bool woke = false, slept_first = false, mouth_seen = false, eyes_seen = false;
  std::string first_question, question_label_text;
  // The answers as their text graphics lay them out and draw them, and the string table's.
  std::vector<std::string> answers_shown, answer_labels;
  int line_sounds = 0;
  std::string goodbye;
  bool goodbye_ended = false;
  std::string asked_again;
  std::vector<int> questions;  // current_question after each right answer
  std::string finish_text, finish_label_text;
  bool master_silent = false;
  std::vector<uint32_t> master_frame;
  // The speaker's box and rows when the frame was read: x1, x2, the rows' tops.
  int box_x1 = 0, box_x2 = 0;
  std::vector<int> row_tops;
  // The string table's texts of the lines, read while the program runs.
  std::vector<std::string> goodbyes;
  std::string ante;
} gRun;

win_game* game_window() { return cast_window<win_game>(find_window("game_window")); }
// The game's pointer stands at the game point (x, y): a click given there was taken.
bool PointerAt(int x, int y) { return std::fabs(game_mouse_x() - float(x)) <= 1.5f && std::fabs(game_mouse_y() - float(y)) <= 1.5f; }
int BellRings() {
  TScript* script = game_script();
  return script ? int(script->GetGlobalNumber("deck_bell_rings")) : -1;
}
uint32_t At(const std::vector<uint32_t>& f, int x, int y) { return f[size_t(y) * kWidth + size_t(x)]; }
// The rows of the conversation whose backing does not hold them: along two pixel lines of each
// row clear of its letters (4 below its top and 4 above its bottom), from 20 pixels left of the
// text box to 20 right of it, a backing strip shows one colour (its gradient runs downwards);
// the scene showing through (the ladder, the door, the lamp post) spreads the colours.
int UnbackedRows(const std::vector<uint32_t>& f, int x1, int x2, const std::vector<int>& tops, int row_height) {
  int unbacked = 0;
  for (int top : tops) {
    bool held = true;
    for (int y : {top + 4, top + row_height - 4}) {
      int lo[3] = {255, 255, 255}, hi[3] = {0, 0, 0};
      for (int x = std::max(0, x1 - 20); x < std::min(kWidth, x2 + 20); ++x)
        for (int c = 0; c < 3; ++c) {
          const int v = int((At(f, x, y) >> (8 * c)) & 0xFF);
          lo[c] = std::min(lo[c], v);
          hi[c] = std::max(hi[c], v);
        }
      for (int c = 0; c < 3; ++c) held = held && hi[c] - lo[c] <= 24;
    }
    if (!held) {
      std::fprintf(stderr, "the row at %d is not held by its backing\n", top);
      ++unbacked;
    }
  }
  return unbacked;
}
int Lum(uint32_t c) { return int((c >> 16) & 0xFF) + int((c >> 8) & 0xFF) + int(c & 0xFF); }
std::string Text(const char* label) {
  TStringTable* strings = TPlatform::Instance()->GetStringTable();
  return strings ? strings->GetString(label).c_str() : "";
}

using story_route::Find;
bool Playing(t5_board* b, const char* scene) {
  return b->current_scene_name() == scene && b->states().root_id() == kStateGame;
}

// Clicks the middle of the speaker's answer at position e (1-based).
void ClickAnswer(obj_speaker* s, int e) {
  int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
  s->box(&x1, &x2, &y1, &y2);
  Click(s->answer_x(e - 1) + (x2 - x1) / 2, s->answer_y(e - 1) + 20);
}

// The characters of each laid-out line of a text graphic, as its runs take them from the text.
std::vector<std::string> LaidOutLines(const TTextGraphic& g) {
  const std::string text = g.GetText().c_str();
  std::vector<std::string> lines;
  for (const auto& line : g.GetLines()) {
    std::string shown;
    for (const TTextRun& run : line->runs)
      if (run.start >= 0 && run.end >= run.start && size_t(run.end) < text.size())
        shown += text.substr(size_t(run.start), size_t(run.end - run.start + 1));
    lines.push_back(shown);
  }
  return lines;
}

// The chimney's smoke particles alive now; 0 without a chimney.
int Smoke(t5_board* b) {
  auto* smoke = dynamic_cast<obj_particles*>(Find(b, "chimney_smoke"));
  return smoke ? int(smoke->particles().particle_count()) : 0;
}

bool Init(const char* commandLine) {
  const bool ok = game_init_callback(commandLine);
  gRun.start = std::chrono::steady_clock::now();
  return ok;
}

void Draw() {
  game_draw_callback();
  gHint.Step();
  win_game* w = game_window();
  t5_board* b = w ? w->board() : nullptr;
  auto* letter = b ? dynamic_cast<obj_story*>(Find(b, "captains_letter")) : nullptr;
  auto* master = b ? dynamic_cast<obj_speaker_2d*>(Find(b, "harbour_master")) : nullptr;
  if (master && master->drew_mouth()) gRun.mouth_seen = true;
  if (master && master->drew_eyes() && master->is_talking()) gRun.eyes_seen = true;
  switch (gSteps.Now()) {
    case kMenu:
      // The loading is watched from the first frame the board is up.
      if (!PlayUntilBoard(gSteps, gPlay)) break;
      gSteps.Next(kLoading);
      [[fallthrough]];
    case kLoading:
      if (b && Playing(b, "airship1")) gSteps.Next(kCabin);
      break;
    case kCabin:
      // The pictures load in the background, the music starts: the cabin open for play (the
      // first-visit hint closed) and its frame settled.
      if (!gSteps.UntilSettled(gSettle, SceneOpen(b, "airship1"), 3000, "the cabin did not settle")) break;
      gRun.music_before = b->music_playing();
      gRun.cabin_frame = ReadFrame();
      Click(kLetterX, kLetterY);
      gSteps.Next(kLetter);
      break;
    case kLetter:
      // The letter open and the cabin's darkening faded in (recorded after the limit when not).
      if (!gSteps.WaitFor(letter && letter->is_running() && b->story_darkener().is_active() &&
                              !b->story_darkener().is_fading(),
                          600))
        break;
      gRun.letter_break = b->states().root_id() == kStateBreak && b->in_break();
      gRun.letter_running = letter && letter->is_running();
      gRun.darkener = b->story_darkener().is_active();
      gRun.music_in_break = b->music_playing();
      gRun.voice = letter && letter->voice() && letter->voice()->variant_count() > 0;
      gRun.letter_frame = ReadFrame();
      Click(kEmptyX, kEmptyY);
      gSteps.Next(kEarly);
      break;
    case kEarly:
      if (!gSteps.WaitFor(letter && letter->text().is_complete(), 600)) break;
      gRun.completed_early = letter && letter->text().is_complete();
      if (const TTextGraphic* shown = letter ? letter->text().get_graphic() : nullptr) {
        gRun.letter_text = shown->GetText().c_str();
        gRun.letter_label_text = Text("airship1_letter_story");
        gRun.letter_lines = LaidOutLines(*shown);
        gRun.letter_overflow = shown->GetScrollableLines(1.0f);
        gRun.letter_width = shown->GetWidth();
        TRect extent;
        shown->GetTextExtent(extent, 1.0f);
        gRun.letter_left = extent.left;
        gRun.letter_right = extent.right;
      }
      gRun.letter_whole_frame = ReadFrame();
      gRun.stayed_early = letter && letter->is_running() && b->states().root_id() == kStateBreak;
      gSteps.Next(kReading);
      break;
    case kReading:
      // Until the reading time is over.
      if ((letter && letter->countdown() > 0.0f) && !gSteps.Over(3000)) break;
      Click(kEmptyX, kEmptyY);
      gSteps.Next(kClosed);
      break;
    case kClosed:
      // The letter gone and play back with its music as before (recorded after the limit when not).
      if (!gSteps.WaitFor(Playing(b, "airship1") && letter && !letter->is_running() && !b->in_break() &&
                              b->music_playing() == gRun.music_before,
                          3000))
        break;
      gRun.closed = letter && !letter->is_running();
      gRun.game_after = b->states().root_id() == kStateGame && !b->in_break();
      gRun.music_after = b->music_playing();
      gRun.read_text = b->last_description().c_str();
      gRun.read_label_text = Text("airship1_letter_read");
      Click(kDoorX, kDoorY);
      gSteps.Next(kDoor);
      break;
    case kDoor:
      if (Playing(b, "airship2")) gSteps.Next(kDeck);
      break;
    case kDeck:
      // The deck open for play, its chimney smoking (recorded after the limit when not).
      if (!gSteps.Until(SceneOpen(b, "airship2"), 3000, "the deck did not open for play")) break;
      if (!gSteps.WaitFor(Smoke(b) > 0, 600)) break;
      gRun.sail_is_animation = dynamic_cast<obj_animation*>(Find(b, "sail")) != nullptr;
      if (auto* rigging = dynamic_cast<obj_group*>(Find(b, "rigging"))) gRun.rigging_members = rigging->member_count();
      if (auto* smoke = dynamic_cast<obj_particles*>(Find(b, "chimney_smoke")))
        gRun.smoke = smoke->particles().particle_count();
      Click(kBellX, kBellY);
      gSteps.Next(kBell);
      break;
    case kBell:
      if (!gSteps.WaitFor(BellRings() > 0, 600)) break;
      gRun.bell_rings = BellRings();
      gRun.deck_frame = ReadFrame();
      Click(kLadderX, kLadderY);
      gSteps.Next(kLadder);
      break;
    case kLadder:
      if (Playing(b, "square") || gSteps.Over(3000)) {
        gSteps.Next(kSquare);
      }
      break;
    case kSquare:
      if (!gSteps.Until(SceneOpen(b, "square") && master, 3000, "the square did not open for play")) break;
      gRun.slept_first = master && master->is_asleep();
      Click(kMasterX, kMasterY);
      gSteps.Next(kSpeak);
      break;
    case kSpeak:
      // He wakes (the sleep frames play forward), then talks.
      if (!master || (master->is_asleep() && !gSteps.Over(3000))) break;
      gRun.woke = !master->is_asleep();
      // He talks until the question has typed itself out, then looks on.
      if (!master->question().is_complete() && !gSteps.Over(6000)) break;
      // Looking on: his eyes drawn after his mouth stopped, his answers faded in.
      if (!(master->faded_in() && master->drew_eyes()) && !gSteps.Over(6000)) break;
      gRun.first_question = master->question_text().c_str();
      gRun.question_label_text = Text("square_master_q1");
      gRun.goodbyes = {Text("square_master_q1_bye2"), Text("square_master_q1_bye3"), Text("square_master_q1_bye4")};
      gRun.ante = Text("square_master_q1_ante");
      for (int i = 0; i < master->answer_count(); ++i) {
        const TTextGraphic* shown = master->answer(i).get_graphic();
        gRun.answers_shown.push_back(shown ? shown->GetText().c_str() : "");
        gRun.answer_labels.push_back(Text(("square_master_q1_a" + std::to_string(i + 1)).c_str()));
      }
      for (int n = 0; n < obj_speaker::kSoundCount; ++n)
        if (master->line_sound(n) && master->line_sound(n)->variant_count() > 0) ++gRun.line_sounds;
      gRun.master_frame = ReadFrame();
      {
        int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        master->box(&x1, &x2, &y1, &y2);
        gRun.box_x1 = x1;
        gRun.box_x2 = x2;
        gRun.row_tops.push_back(master->box_y());
        for (int i = 0; i < master->answer_count(); ++i) gRun.row_tops.push_back(master->answer_y(i));
      }
      // A wrong answer first: any position but the continuing one.
      ClickAnswer(master, master->continue_position() == 2 ? 3 : 2);
      gSteps.Next(kWrong);
      break;
    case kWrong:
      if (!gSteps.WaitFor(master->is_responding(), 600)) break;
      gRun.goodbye = master->is_responding() ? master->question_text().c_str() : "";
      Click(kEmptyX, kEmptyY);
      gSteps.Next(kGoodbye);
      break;
    case kGoodbye:
      if (!gSteps.WaitFor(Playing(b, "square") && !master->is_running(), 3000)) break;
      gRun.goodbye_ended = !master->is_running();
      Click(kMasterX, kMasterY);
      gSteps.Next(kAgain);
      break;
    case kAgain:
      // He asks again: his question typed out, the answers under it.
      if (!gSteps.WaitFor(master->is_running() && !master->is_responding() && master->question().is_complete() &&
                              master->faded_in(),
                          600))
        break;
      gRun.asked_at = master->current_question();
      gRun.asked_again = master->question_text().c_str();
      ClickAnswer(master, master->continue_position());
      gSteps.Next(kRight);
      break;
    case kRight:
      if (!gSteps.WaitFor(master->current_question() != gRun.asked_at, 600)) break;
      gRun.questions.push_back(master->current_question());
      {
        // The statement: anywhere inside its box.
        int32_t x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        master->box(&x1, &x2, &y1, &y2);
        Click((x1 + x2) / 2, (y1 + y2) / 2);
      }
      gSteps.Next(kStatement);
      break;
    case kStatement:
      if (!gSteps.WaitFor(master->current_question() != gRun.questions.back(), 600)) break;
      // The statement was his last line: the conversation ends with it.
      gRun.questions.push_back(master->current_question());
      gSteps.Next(kLast);
      break;
    case kLast:
      if (!gSteps.WaitFor(Playing(b, "square") && b->last_description() == Text("square_master_done").c_str(), 3000))
        break;
      gRun.finish_text = b->last_description().c_str();
      gRun.finish_label_text = Text("square_master_done");
      // The pointer away first, then a click on him, taken once the pointer stands on him.
      Mouse(SDL_MOUSEMOTION, kEmptyX, kEmptyY);
      gSteps.Next(kAway);
      break;
    case kAway:
      if (!gSteps.Until(PointerAt(kEmptyX, kEmptyY), 600, "the pointer did not move away")) break;
      Click(kMasterX, kMasterY);
      gSteps.Next(kFinished);
      break;
    case kFinished:
      if (!gSteps.Until(PointerAt(kMasterX, kMasterY), 600, "the click on the finished harbour master was not taken"))
        break;
      gRun.master_silent = !master->is_running() && !master->is_active() && b->states().root_id() == kStateGame;
      gSteps.Finish(kDone);
      break;
    case kDone:
      break;
  }
}

void Update(float elapsed) { UpdateWithFrameCap(elapsed, gSteps.Frames(), 30000); }

void RunGameAndCheck() {
  use_fresh_data_folder();
  const int code = RunGameProgram("story-run-test", Init, Draw, Update);
  TRunChecks check;
  check(code == 0 && gSteps.Now() == kDone, "the run ends with code 0");
  check(gRun.letter_break && gRun.letter_running, "a click on the letter opens it as a story in the break state");
  check(gRun.darkener, "the story darkener is shown");
  check(gRun.voice, "the letter's voice is loaded");
  check(!gRun.music_before || !gRun.music_in_break, "the music pauses while the letter is read");
  check(gRun.music_before == gRun.music_after, "the music plays on after the letter as before it");
  check(gRun.completed_early && gRun.stayed_early, "an early click completes the text and the letter stays");
  check(gRun.closed && gRun.game_after, "the click after the reading time closes the letter");
  {
    // The letter shows whole: every line inside its box (none left below it, none running past
    // its right edge), and the harbour master's sentence ends with its full stop on screen.
    for (const std::string& line : gRun.letter_lines) std::fprintf(stderr, "letter line: '%s'\n", line.c_str());
    std::fprintf(stderr, "letter lines past the box %d, extent %d..%d of %d\n", gRun.letter_overflow, gRun.letter_left,
                 gRun.letter_right, gRun.letter_width);
    // The story lays its string out with its line breaks as markup.
    std::string laid = gRun.letter_text;
    for (size_t at; (at = laid.find("<br>")) != std::string::npos;) laid.replace(at, 4, "\n");
    check(!laid.empty() && laid == gRun.letter_label_text && !gRun.letter_lines.empty(), "the letter lays out its string");
    check(gRun.letter_overflow == 0, "every line of the letter fits its box");
    check(gRun.letter_left >= 0 && gRun.letter_right <= gRun.letter_width, "no line runs past the letter's box");
    // The lines joined, every run of spaces and line breaks read as one space.
    std::string all;
    for (const std::string& line : gRun.letter_lines)
      for (char c : line + " ")
        if (!std::isspace(static_cast<unsigned char>(c)) || (!all.empty() && all.back() != ' ')) all += std::isspace(static_cast<unsigned char>(c)) ? ' ' : c;
    check(all.find("Ask for the harbour master in the square.") != std::string::npos,
          "the letter shows \"Ask for the harbour master in the square.\" with its full stop");
  }
  check(!gRun.read_text.empty() && gRun.read_text == gRun.read_label_text, "on_story_read tells what was read");
  check(SaveGameFrame(gRun.letter_frame, kWidth, kHeight, "run-story-letter.png"), "the letter's frame is saved");
  check(SaveGameFrame(gRun.letter_whole_frame, kWidth, kHeight, "run-story-letter-whole.png"),
        "the whole letter's frame is saved");
  if (!gRun.letter_frame.empty() && !gRun.cabin_frame.empty()) {
    // A point of the scene clear of the displays over it (the help lens below it fills as the
    // game runs, the diary button sits in the corner).
    check(Lum(At(gRun.letter_frame, 60, 300)) < Lum(At(gRun.cabin_frame, 60, 300)), "the cabin is darkened");
    // Beside the point clicked, where the game's pointer rests over the story.
    check(Lum(At(gRun.letter_frame, kLetterX - 12, kLetterY - 8)) + 30 >= Lum(At(gRun.cabin_frame, kLetterX - 12, kLetterY - 8)),
          "the letter shows through the darkener's hole");
  }
  check(gRun.sail_is_animation, "the sail is an animation object");
  check(gRun.rigging_members == 2, "the rigging group holds its two rope ladders");
  check(gRun.smoke > 0, "the chimney smokes");
  check(gRun.bell_rings == 1, "the bell's click runs on_button_click");
  check(SaveGameFrame(gRun.deck_frame, kWidth, kHeight, "run-story-deck.png"), "the deck's frame is saved");
  check(gRun.slept_first && gRun.woke, "the harbour master dozes until spoken to, then wakes");
  check(!gRun.first_question.empty() && gRun.first_question == gRun.question_label_text, "he asks his first question");
  check(gRun.line_sounds == obj_speaker::kSoundCount, "the first question's five voice files are loaded");
  {
    // Every answer is shown as the string table writes it (in some order), starting with a
    // capital ("Is there an inn open tonight?" among them).
    std::vector<std::string> shown = gRun.answers_shown, labels = gRun.answer_labels;
    std::sort(shown.begin(), shown.end());
    std::sort(labels.begin(), labels.end());
    check(shown.size() == 4 && shown == labels, "the four answers show the string table's texts");
    for (const std::string& a : gRun.answers_shown) {
      std::fprintf(stderr, "answer shown: '%s'\n", a.c_str());
      check(!a.empty() && std::isupper(static_cast<unsigned char>(a[0])), "an answer starts with a capital");
    }
  }
  check(gRun.mouth_seen && gRun.eyes_seen, "his mouth moves while he talks and his eyes show after");
  check(!gRun.goodbye.empty() && std::find(gRun.goodbyes.begin(), gRun.goodbyes.end(), gRun.goodbye) != gRun.goodbyes.end(),
        "a wrong answer gets its goodbye");
  check(gRun.goodbye_ended, "the click after the goodbye ends the conversation");
  check(gRun.asked_again == gRun.ante + " " + gRun.question_label_text,
        "the question comes back with its lead-in");
  check(gRun.questions == std::vector<int>({1, 2}), "the right answer leads on to his news");
  check(!gRun.finish_text.empty() && gRun.finish_text == gRun.finish_label_text, "on_finish runs at the end");
  check(gRun.master_silent, "the finished speaker takes no more clicks");
  check(SaveGameFrame(gRun.master_frame, kWidth, kHeight, "run-story-master.png"), "the speaker's frame is saved");
  check(gRun.row_tops.size() == 5 && !gRun.master_frame.empty() &&
            UnbackedRows(gRun.master_frame, gRun.box_x1, gRun.box_x2, gRun.row_tops, 48) == 0,
        "the backing holds the question and the four answers from end to end");
  CheckLogNamesNothingMissing(check, ReadRunLog(), {"could not be run"});
  std::fprintf(stderr, "mouth %d eyes %d woke %d slept %d\n", gRun.mouth_seen, gRun.eyes_seen, gRun.woke, gRun.slept_first);
  std::fprintf(stderr, "code %d, at %d, question '%s', goodbye '%s', again '%s', fails %d\n", code, int(gSteps.Now()),
               gRun.first_question.c_str(), gRun.goodbye.c_str(), gRun.asked_again.c_str(), check.Fails());
  check.Exit();
}

TEST(StorySpeakerRun, TheLetterTheDeckAndTheHarbourMaster) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunGameAndCheck(), ::testing::ExitedWithCode(0), "fails 0");
}

}  // namespace
