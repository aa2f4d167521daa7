// The coded-symbol lock made by the real factory from a scene table, with its alphabet, solution
// and cell given in place of a configuration script: the cipher codes letters only, lines break
// at spaces (a word wider than the box runs on instead of hanging the game), clicks select a
// coded position and assign a symbol to every position sharing its code, the marks and the
// verdict follow the guesses, on_solve runs when all are right and on "skip_coded". Keys and
// areas that leave no grid give no grid.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/game_script.h"
#include "base/game_utils.h"
#include "puzzles/obj_coded.h"
#include "puzzles/puzzle_kinds.h"
#include "support/play_fixture.h"
#include "support/script_util.h"

using play_test::play_scene;
using QM50::str;

namespace {

std::vector<str> chars(const char* s) {
  std::vector<str> out;
  for (const char* p = s; *p; ++p) out.push_back(str(p, 1));
  return out;
}

class Coded : public ::testing::Test {
 protected:
  void SetUp() override {
    set_game_script(&scene.script());
    scene.add_kinds(puzzle_kinds());
    seed_game_random_fixed(7);
  }
  void TearDown() override { set_game_script(nullptr); }
  // A lock of w x h centred on (500, 300), cells of 20 x 30, keys of kw x kh.
  // More keys of the lock's element go in extra.
  void make(const char* alphabet, const char* solution, int w, int h, int kw = 40, int kh = 40,
            const std::string& extra = std::string()) {
    scene.run("solved = 0");
    scene.load("level = { { kind = 'coded', name = 'lock', active = true, x = 500, y = 300, dx = " +
               std::to_string(w) + ", dy = " + std::to_string(h) +
               ", on_solve_fnc = function() solved = solved + 1 end" + extra + " } }");
    lock = scene.get<obj_coded>("lock");
    ASSERT_NE(lock, nullptr);
    lock->set_text(chars(alphabet), chars(solution));
    lock->set_cell(20, 30);
    lock->set_key_size(kw, kh);
    lock->build_code();
    lock->break_lines();
  }
  // A click at a point of the top-left frame.
  void click_at(float px, float py) { lock->click(px - float(w2()), py - float(h2())); }
  int w2() const {
    int32_t w = 0, h = 0;
    lock->get_size(&w, &h);
    return w / 2;
  }
  int h2() const {
    int32_t w = 0, h = 0;
    lock->get_size(&w, &h);
    return h / 2;
  }
  void click_guess(int n) {
    float x = 0, y = 0;
    lock->guess_position(n, &x, &y);
    click_at(x, y);
  }
  void click_symbol(const char* symbol) {
    for (size_t a = 0; a < lock->alphabet().size(); ++a)
      if (lock->alphabet()[a] == symbol) {
        float x = 0, y = 0;
        lock->cell_position(int32_t(a), &x, &y);
        click_at(x, y);
        return;
      }
    FAIL() << "no symbol " << symbol;
  }
  double solved() { return scene.number("solved"); }

  play_scene scene;
  obj_coded* lock = nullptr;
};

TEST_F(Coded, LettersAreCodedAndOtherCharactersShowThemselves) {
  for (int seed = 1; seed <= 6; ++seed) {
    seed_game_random_fixed(uint32_t(seed));
    make("AB", "A B", 400, 300);
    ASSERT_EQ(lock->codes().size(), 3u);
    EXPECT_EQ(lock->codes()[1], -1);
    EXPECT_EQ(lock->guesses()[1], " ");
    EXPECT_NE(lock->codes()[0], lock->codes()[2]) << "two letters, two codes";
    for (int n : {0, 2}) {
      EXPECT_GE(lock->codes()[size_t(n)], 0);
      EXPECT_LT(lock->codes()[size_t(n)], 2);
      EXPECT_EQ(lock->guesses()[size_t(n)], "");
    }
    EXPECT_EQ(lock->character_at(30, 45), -1) << "the space is never selectable";
    scene.destroy("lock");
  }
}

TEST_F(Coded, LinesBreakAtTheLastSpaceThatFits) {
  struct {
    const char* solution;
    int width;
    std::vector<int32_t> ends;
  } cases[] = {
      {"AB CD EF", 25, {2, 5, 8}},
      {"ABCDEFG HI", 30, {7, 10}},  // a word wider than the box runs on
      {"ABCDEFGHIJ", 30, {10}},     // no space at all: one line, and init ends
      {"AB CD", 400, {5}},
      {"", 100, {0}},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.solution);
    make("ABCDEFGHIJ", c.solution, c.width, 300);
    EXPECT_EQ(lock->line_ends(), c.ends);
    scene.destroy("lock");
  }
}

TEST_F(Coded, TheGuessRowHitTestUsesTheLinesOwnLength) {
  make("ABCDEF", "AB CD EF", 25, 300);
  ASSERT_EQ(lock->line_ends(), (std::vector<int32_t>{2, 5, 8}));
  for (int n = 0; n < 8; ++n) {
    float x = 0, y = 0;
    lock->guess_position(n, &x, &y);
    EXPECT_EQ(lock->character_at(x, y), lock->codes()[size_t(n)] < 0 ? -1 : n) << n;
    EXPECT_EQ(lock->character_at(x, y - 30.0f), -1) << "the coded row above is no guess row";
  }
  // Line 1 (" CD") has three characters: a point past them hits nothing, not line 2's.
  EXPECT_EQ(lock->character_at(3.5f * 20.0f, 3.5f * 30.0f), -1);
  EXPECT_EQ(lock->character_at(-1.0f, 45.0f), -1);
  EXPECT_EQ(lock->character_at(10.0f, 7.0f * 30.0f), -1) << "below the last line";
}

TEST_F(Coded, AnAssignmentMarksEveryPositionOfTheCode) {
  make("ABC", "ABA A", 400, 300);
  // The three A's share one code.
  click_guess(0);
  ASSERT_TRUE(lock->selection_active());
  EXPECT_EQ(lock->matches(), (std::vector<int32_t>{0, 2, 4}));
  click_symbol("B");
  EXPECT_FALSE(lock->selection_active());
  EXPECT_EQ(lock->last_verdict(), 2) << "the bad sound";
  for (int n : {0, 2, 4}) EXPECT_EQ(lock->guesses()[size_t(n)], "B");
  EXPECT_EQ(solved(), 0);
  // A click away from the alphabet cancels a selection without a sound.
  click_guess(1);
  ASSERT_TRUE(lock->selection_active());
  click_at(1.0f, 1.0f);
  EXPECT_FALSE(lock->selection_active());
  EXPECT_EQ(lock->selected(), -1);
  EXPECT_EQ(lock->last_verdict(), 2);
  // Right symbols: good, and solved once every position holds its letter.
  click_guess(1);
  click_symbol("B");
  EXPECT_EQ(lock->last_verdict(), 1);
  EXPECT_EQ(solved(), 0);
  click_guess(2);
  click_symbol("A");
  EXPECT_EQ(lock->last_verdict(), 1);
  EXPECT_TRUE(lock->solved());
  EXPECT_EQ(solved(), 1);
  // A right position selects nothing.
  click_guess(1);
  EXPECT_FALSE(lock->selection_active());
  // Skipping runs on_solve even when solved by hand.
  lock->msg_solve();
  EXPECT_EQ(solved(), 2);
}

TEST_F(Coded, SkippingSolvesEveryPosition) {
  make("ABCDE", "BAD CAB", 400, 300);
  lock->msg_solve();
  EXPECT_EQ(lock->guesses(), lock->solution());
  EXPECT_EQ(solved(), 1);
}

TEST_F(Coded, KeysAndAreasThatLeaveNoGridGiveNoGrid) {
  struct {
    const char* alphabet;
    int w, kw, kh;
    int columns, rows;
  } cases[] = {
      {"ABCDE", 400, 40, 40, 10, 1}, {"ABCDEFGHIJKL", 100, 40, 40, 2, 6}, {"ABCDE", 400, 0, 40, 0, 0},
      {"ABCDE", 30, 40, 40, 0, 0},   {"ABCDE", 0, 40, 40, 0, 0},          {"ABCDE", 400, 40, 0, 0, 0},
      {"", 400, 40, 40, 0, 0},
  };
  for (auto& c : cases) {
    SCOPED_TRACE(std::string(c.alphabet) + " w " + std::to_string(c.w) + " key " + std::to_string(c.kw) + "x" +
                 std::to_string(c.kh));
    make(c.alphabet, "AB", c.w, 300, c.kw, c.kh);
    EXPECT_EQ(lock->columns(), c.columns);
    EXPECT_EQ(lock->rows(), c.rows);
    if (c.columns == 0) {
      EXPECT_EQ(lock->cell_at(10, 290), -1);
    }
    lock->print();
    scene.destroy("lock");
  }
  // A grid of 2 columns: cell 11 exists, the place after it does not.
  make("ABCDEFGHIJK", "AB", 100, 300);
  float x = 0, y = 0;
  lock->cell_position(10, &x, &y);
  EXPECT_EQ(lock->cell_at(x, y), 10);
  EXPECT_EQ(lock->cell_at(x + 40.0f, y), -1);
}

TEST_F(Coded, ACellOfNoWidthSelectsNothing) {
  make("AB", "AB", 400, 300);
  lock->set_cell(0, 30);
  EXPECT_EQ(lock->character_at(5, 45), -1);
  lock->set_cell(20, 0);
  EXPECT_EQ(lock->character_at(5, 45), -1);
}

}  // namespace

// The cipher and the guesses so far are kept in the lock's saved properties and come back when
// the lock is loaded again; a kept state that does not fit the lock is logged and a new cipher
// made, whatever the text holds.
TEST_F(Coded, TheCipherAndTheGuessesComeBackFromTheKeptState) {
  script_test::TScratch log;
  make("ABCDE", "BAD CAB", 400, 300);
  click_guess(1);  // the A's
  click_symbol("E");
  const std::vector<int32_t> codes = lock->codes();
  const std::vector<str> guesses = lock->guesses();
  const std::string state = lock->code_state().c_str();
  EXPECT_NE(scene.saved("lock", true).find("code_state = \"" + state + "\""), std::string::npos)
      << scene.saved("lock", true);
  scene.destroy("lock");

  // Another seed would make another cipher: the kept one wins.
  seed_game_random_fixed(99);
  make("ABCDE", "BAD CAB", 400, 300, 40, 40, ", code_state = '" + state + "'");
  EXPECT_EQ(lock->codes(), codes);
  EXPECT_EQ(lock->guesses(), guesses);
  EXPECT_EQ(lock->guesses()[1], "E");
  EXPECT_EQ(lock->guesses()[3], " ");
  EXPECT_EQ(log.CountLines("does not fit"), 0) << log.Log();
  // Play goes on from there, and what is placed next is kept too.
  click_guess(1);
  click_symbol("A");
  click_guess(0);
  click_symbol("B");
  click_guess(2);
  click_symbol("D");
  click_guess(4);
  click_symbol("C");
  EXPECT_TRUE(lock->solved());
  EXPECT_EQ(solved(), 1);
  const std::string solved_state = lock->code_state().c_str();
  scene.destroy("lock");
  make("ABCDE", "BAD CAB", 400, 300, 40, 40, ", code_state = '" + solved_state + "'");
  EXPECT_TRUE(lock->solved()) << solved_state;
  scene.destroy("lock");

  // "BAD CAB": B A D space C A B. Codes must map letters one to one and skip the space.
  const std::string good_codes = state.substr(0, state.find('|'));
  const std::string bad_states[] = {
      "garbage",
      "|",
      good_codes,                              // no guesses
      good_codes + "|-1 -1 -1 -1 -1 -1",       // a guess short
      good_codes + "|-1 -1 -1 -1 -1 -1 -1 -1",  // a guess too many
      good_codes + "|-1 -1 -1 -1 -1 -1 5",     // past the alphabet
      good_codes + "|-1 -1 -1 -1 -1 -1 -2",
      good_codes + "|-1 -1 -1 -1 -1 -1 1x",
      good_codes + "|-1 -1 -1 -1 -1 -1  -1",   // two spaces
      good_codes + "|-1 -1 -1 -1 -1 -1 -1 ",   // a space at the end
      good_codes + "|-1 -1 -1 0 -1 -1 -1",     // a guess for the space
      good_codes + "|0 -1 -1 -1 -1 -1 1",      // the two B's hold different guesses
      "0 1 2 -1 3 1 4|-1 -1 -1 -1 -1 -1 -1",   // the two B's coded apart
      "0 1 2 -1 3 1 2|-1 -1 -1 -1 -1 -1 -1",   // B and D share a code
      "0 1 2 3 3 1 0|-1 -1 -1 -1 -1 -1 -1",    // the space coded
      "0 1 2 -1 5 1 0|-1 -1 -1 -1 -1 -1 -1",   // a code past the alphabet
      "0 1 2 -1 99999999999 1 0|-1 -1 -1 -1 -1 -1 -1",
  };
  for (const std::string& bad : bad_states) {
    SCOPED_TRACE(bad);
    log.ClearLog();
    make("ABCDE", "BAD CAB", 400, 300, 40, 40, ", code_state = '" + bad + "'");
    EXPECT_EQ(log.CountLines("obj_coded lock: the kept cipher"), 1) << log.Log();
    ASSERT_EQ(lock->codes().size(), 7u);
    EXPECT_EQ(lock->codes()[3], -1);
    EXPECT_EQ(lock->codes()[0], lock->codes()[6]);
    EXPECT_NE(lock->codes()[0], lock->codes()[1]);
    for (size_t n : {0u, 1u, 2u, 4u, 5u, 6u}) EXPECT_EQ(lock->guesses()[n], "") << n;
    EXPECT_NE(lock->code_state().c_str(), bad) << "the new cipher is kept in its place";
    scene.destroy("lock");
  }
}
