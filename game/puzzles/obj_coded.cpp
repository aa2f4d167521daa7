/*
 * Keeps the puzzle as arrays that run in parallel with mSolution: mCodes holds the alphabet index
 * of the symbol shown at each position, or -1 for a character outside the alphabet, and mGuesses
 * holds what the player has put there. init fills them in a fixed order: texts and key grid, then
 * cipher, then line breaks. click turns a point into a text position or a grid cell and writes
 * guesses, update flies the spark between matching positions, and print draws from the same arrays
 * and position functions. A new cipher, a guess and solve all end in keep_code, so the saved
 * property follows the arrays.
 */
#include "puzzles/obj_coded.h"

#include <charconv>
#include <cmath>
#include <string_view>

#include "base/checked_number.h"
#include "base/game_random.h"
#include "base/game_script.h"
#include "base/game_text.h"
#include "base/game_utils.h"
#include "base/path_helper.h"
#include "board/board_services.h"
#include "core/base/debuglog.h"
#include "core/script/luafunction.h"
#include "core/script/script.h"
#include "objects/object_board.h"
#include "properties/var_bind_callback.h"

using QM50::str;

namespace {

// The order is that of the enum below: load_configuration loads entry i into mImages[i], and print
// picks an image by kKey, kBlank and so on. Moving an entry in one list alone would show the wrong
// picture.
const char* const kImageKeys[5] = {"key_image", "blank_image", "good_image", "bad_image", "hi_blank_image"};
// Lists the globals load_configuration reads, which it sets to nil before the script runs. A key
// that is read but not listed here could carry over from another lock.
const char* const kConfigKeys[] = {"puzzle_name", "alphabet_str", "solution_str", "key_image", "blank_image",
                                   "good_image",  "bad_image",    "hi_blank_image", "char_dx", "char_dy",
                                   "char_size",   "char_font",    "selection_snd"};
// Far larger than any cell or font of a screen.
constexpr int32_t kMaxCell = 4096;
// A solution or alphabet longer than any lock shows.
constexpr size_t kMaxChars = 4096;

enum { kKey = 0, kBlank = 1, kGood = 2, kBad = 3, kHighlight = 4 };

// The label is a temporary that lasts until the full expression ends, so its c_str() stays valid
// during the call.
int32_t config_int(QM50::TScript* s, const char* key, int32_t lo, int32_t hi) {
  return checked_int(s->GetGlobalNumber(str(key)), lo, hi, (str("coded lock ") + key).c_str());
}

// Space-separated whole numbers in [-1, hi); false for anything else.
bool parse_indices(std::string_view text, int32_t hi, std::vector<int32_t>* out) {
  // With hi 26, "3 -1 0" gives {3, -1, 0}. An empty text gives an empty list and true, so callers
  // compare the length themselves. A number too large for int32_t fails through ec.
  out->clear();
  while (!text.empty()) {
    int32_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || v < -1 || v >= hi) return false;
    out->push_back(v);
    text.remove_prefix(size_t(end - text.data()));
    if (text.empty()) break;
    // Exactly one space may follow a number, with another number after it. A trailing space fails
    // here, and a double space fails in from_chars, which skips no leading blanks.
    if (text.front() != ' ' || text.size() == 1) return false;
    text.remove_prefix(1);
  }
  return true;
}

}  // namespace

obj_coded::obj_coded() {
  mKind = kKindCoded;
  mClassName = "obj_coded";
  // Shown, the lock is a panel over the scene: what lies beneath shows no hover.
  set_panel(true);
}

// The lock owns this raw pointer. Deleting null does nothing, so a lock without on_solve needs no
// test.
obj_coded::~obj_coded() { delete mOnSolve; }

void obj_coded::bind_vars(var_bind_callback& cb) {
  cb.bind(content_file_info(&mConfFile, "Configuration file of this coded message puzzle.", false), "conf_file");
  cb.bind(var_bind_info(&mWidth, VT_INT, "Width.", "0"), "dx");
  cb.bind(var_bind_info(&mHeight, VT_INT, "Height.", "0"), "dy");
  cb.bind(var_bind_info(&mColor, VT_INT, "Text's color.", "16777215"), "color");
  cb.bind(var_bind_info(&mColorSolution, VT_INT, "Solution's color.", "16777215"), "color_solution");
  cb.bind(var_bind_info(&mColorAlphabet, VT_INT, "Alphabet's color.", "16777215"), "color_alphabet");
  cb.bind(var_bind_info(&mCodeState, VT_STRING, "The cipher and the guesses so far (kept with a saved game).", ""),
          "code_state");
  bind_owned_callback(cb, mOnSolve, "To be executed when the puzzle is solved.", "on_solve");
  object::bind_vars(cb);
  bind_center_vars(cb);
}

// The order of the calls matters: build_code needs the alphabet and solution from
// load_configuration, and break_lines reads the codes build_code makes. The old selection goes
// first, since its indices belong to the previous text.
void obj_coded::init() {
  object::init();
  mSelecting = false;
  mSelected = -1;
  mMatches.clear();
  load_configuration();
  build_code();
  break_lines();
}

void obj_coded::load_configuration() {
  if (mConfFile.IsEmpty()) return;
  QM50::TScript* s = game_script();
  if (!s) return;
  // Globals a lock configured earlier left behind are not read as this one's.
  for (const char* key : kConfigKeys) s->DoLuaString(str(key) + " = nil");
  if (!run_script_file(mConfFile)) {
    QM50::DebugLog(str::Printf("obj_coded %s: the configuration '%s' did not run; the lock is empty", mName.c_str(),
                               mConfFile.c_str()));
    return;
  }
  mPuzzleName = s->GetGlobalString("puzzle_name");
  const str alphabet = game_text(s->GetGlobalString("alphabet_str"));
  const str solution = game_text(s->GetGlobalString("solution_str"));
  set_text(split_chars(alphabet), split_chars(solution));
  mCharDx = config_int(s, "char_dx", 0, kMaxCell);
  mCharDy = config_int(s, "char_dy", 0, kMaxCell);
  mCharSize = config_int(s, "char_size", 0, kMaxCell);
  mFont = s->GetGlobalString("char_font");
  // The cached texts were laid out with the former font, size and cell, so they are dropped and
  // made anew by draw_text.
  mTexts.clear();
  for (int i = 0; i < 5; ++i) {
    const str name = s->GetGlobalString(kImageKeys[i]);
    const str file = name.IsEmpty() ? str() : get_path_helper().resolve(name);
    if (file.NotEmpty())
      mImages[i].load(file);
    else
      QM50::DebugLog(str::Printf("obj_coded %s: no image for %s ('%s')", mName.c_str(), kImageKeys[i], name.c_str()));
  }
  int32_t kw = 0, kh = 0;
  mImages[kKey].get_size(&kw, &kh);
  // Has to come after set_text, because the number of rows depends on the length of the alphabet.
  set_key_size(kw, kh);
  mBlink.set_target(&mImages[kHighlight]);
  mBlink.set_duration(0.5f);
  mBlink.set_looping(true);
  mBlink.restart();
  mBlink.set_playing(true);
  const str snd = s->GetGlobalString("selection_snd");
  if (snd.NotEmpty()) mSelectionSound.load(snd, false, 0);
  if (!mSpark.load_system(str(kSparkScript)))
    QM50::DebugLog(str::Printf("obj_coded %s: the spark '%s' did not load", mName.c_str(), kSparkScript));
  mSparkMover.set_duration(1.0f);
  mSparkMover.set_target(&mSpark);
}

// Changes the texts only. build_code and then break_lines must follow before the lock is drawn or
// clicked, since print, click and solved index mCodes and mGuesses by solution position.
void obj_coded::set_text(const std::vector<str>& alphabet, const std::vector<str>& solution) {
  mAlphabet.assign(alphabet.begin(), alphabet.begin() + std::min(alphabet.size(), kMaxChars));
  mSolution.assign(solution.begin(), solution.begin() + std::min(solution.size(), kMaxChars));
  if (alphabet.size() > kMaxChars || solution.size() > kMaxChars)
    QM50::DebugLog(str::Printf("obj_coded %s: the text is cut to %d characters", mName.c_str(), int(kMaxChars)));
}

void obj_coded::set_key_size(int32_t w, int32_t h) {
  mKeyW = w;
  mKeyH = h;
  // A key without a size, one wider than the area, or no alphabet: no grid.
  mColumns = (w > 0 && h > 0 && !mAlphabet.empty()) ? mWidth / w : 0;
  if (mColumns <= 0) {
    mColumns = 0;
    mRows = 0;
    if (!mAlphabet.empty())
      QM50::DebugLog(str::Printf("obj_coded %s: a key of %dx%d leaves no grid in a width of %d", mName.c_str(), int(w),
                                 int(h), int(mWidth)));
    return;
  }
  // Rounds up, so a part-filled last row counts. In a width of 430, 26 letters with keys 40 wide
  // give 10 columns and (26 + 9) / 10 = 3 rows; the grid starts at x = 215 - 200 = 15 and its last
  // row rests on the bottom edge.
  mRows = (int32_t(mAlphabet.size()) + mColumns - 1) / mColumns;
  mOriginX = float(mWidth / 2 - mColumns * w / 2);
  mOriginY = float(mHeight - mRows * h);
}

void obj_coded::build_code() {
  // Nothing to code (no configuration yet): a kept state waits for the lock it belongs to.
  if (mSolution.empty()) {
    mCodes.clear();
    mGuesses.clear();
    return;
  }
  if (mCodeState.NotEmpty()) {
    if (restore_code()) return;
    QM50::DebugLog(str::Printf("obj_coded %s: the kept cipher '%s' does not fit the lock; a new one is made",
                               mName.c_str(), mCodeState.c_str()));
  }
  const int32_t n = int32_t(mAlphabet.size());
  std::vector<int32_t> perm(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) perm[size_t(i)] = i;
  // A Fisher-Yates shuffle. perm[k] is the code of alphabet letter k, and as perm stays a
  // permutation, no two letters share a code. Nothing keeps a letter from being coded as itself.
  for (int32_t i = n - 1; i > 0; --i) std::swap(perm[size_t(i)], perm[size_t(random_int(i + 1))]);
  mCodes.clear();
  mGuesses.clear();
  for (const str& c : mSolution) {
    const int32_t index = alphabet_index(c);
    // With the alphabet ABC and perm {2, 0, 1}, the solution "AB A" gets the codes 2 0 -1 2 and is
    // shown as "CA C".
    mCodes.push_back(index < 0 ? -1 : perm[size_t(index)]);
    // A character outside the alphabet is its own guess from the start, so solved() needs no
    // special case for spaces and punctuation.
    mGuesses.push_back(index < 0 ? c : str());
  }
  keep_code();
}

int32_t obj_coded::alphabet_index(const str& symbol) const {
  for (size_t a = 0; a < mAlphabet.size(); ++a)
    if (mAlphabet[a] == symbol) return int32_t(a);
  return -1;
}

bool obj_coded::restore_code() {
  const std::string_view state(mCodeState.c_str());
  const size_t bar = state.find('|');
  if (bar == std::string_view::npos) return false;
  const int32_t n = int32_t(mAlphabet.size());
  std::vector<int32_t> codes, guesses;
  if (!parse_indices(state.substr(0, bar), n, &codes) || !parse_indices(state.substr(bar + 1), n, &guesses))
    return false;
  if (codes.size() != mSolution.size() || guesses.size() != mSolution.size()) return false;
  // The letter each code stands for and the guess each code holds: one each, both ways.
  std::vector<int32_t> letter_of(size_t(n), -1), code_of(size_t(n), -1), guess_of(size_t(n), -2);
  for (size_t i = 0; i < mSolution.size(); ++i) {
    const int32_t letter = alphabet_index(mSolution[i]);
    const int32_t code = codes[i];
    if ((letter < 0) != (code < 0)) return false;
    // An uncoded position must carry -1 as its guess, which is how keep_code writes it.
    if (code < 0) {
      if (guesses[i] != -1) return false;
      continue;
    }
    // The first use of a code or letter records its partner, and later uses must agree. For "AB",
    // codes "0 0" fail because code 0 would stand for two letters; for "AA", codes "0 1" fail
    // because one letter would have two codes. parse_indices has already bounded the codes, so
    // they can index these tables. guess_of starts at -2 because -1 already means no guess.
    if (letter_of[size_t(code)] == -1) letter_of[size_t(code)] = letter;
    if (code_of[size_t(letter)] == -1) code_of[size_t(letter)] = code;
    if (guess_of[size_t(code)] == -2) guess_of[size_t(code)] = guesses[i];
    if (letter_of[size_t(code)] != letter || code_of[size_t(letter)] != code || guess_of[size_t(code)] != guesses[i])
      return false;
  }
  mCodes = std::move(codes);
  mGuesses.clear();
  for (size_t i = 0; i < mSolution.size(); ++i)
    mGuesses.push_back(mCodes[i] < 0 ? mSolution[i] : guesses[i] < 0 ? str() : mAlphabet[size_t(guesses[i])]);
  return true;
}

// For the codes 2 0 -1 2 with the first letter guessed as A, this writes "2 0 -1 2|0 -1 -1 0".
// restore_code accepts only this form, so the two must change together.
void obj_coded::keep_code() {
  std::string codes, guesses;
  for (size_t i = 0; i < mCodes.size(); ++i) {
    const int32_t guess = mCodes[i] >= 0 ? alphabet_index(mGuesses[i]) : -1;
    if (i > 0) {
      codes += ' ';
      guesses += ' ';
    }
    codes += std::to_string(mCodes[i]);
    guesses += std::to_string(guess);
  }
  mCodeState = str((codes + '|' + guesses).c_str());
}

// Fills mLineEnds with the index at which each line ends and the next begins; the last entry is
// the length of the solution. With a width of 100 and cells of 20, "ABCD EFG" overflows at i = 6
// (used = 120), goes back to the space at 4 and yields {4, 8}. The loop runs to i == count so that
// the last character is measured too.
void obj_coded::break_lines() {
  mLineEnds.clear();
  const int32_t count = int32_t(mSolution.size());
  int32_t used = 0;
  int32_t line_start = 0;
  for (int32_t i = 0; i <= count;) {
    if (mWidth < used) {
      // The break goes at the last space of this line; a line that has none runs on.
      int32_t j = i - 1;
      while (j > line_start && mCodes[size_t(j)] != -1) --j;
      // Any uncoded character can take the break, not just a space. As j is past line_start, each
      // break moves the line forward and the loop ends.
      if (j > line_start) {
        mLineEnds.push_back(j);
        line_start = j;
        used = 0;
        i = j + 1;
        continue;
      }
    }
    used += mCharDx;
    ++i;
  }
  mLineEnds.push_back(count);
}

void obj_coded::coded_position(int32_t n, float* x, float* y) const {
  int32_t line = 0;
  while (size_t(line) + 1 < mLineEnds.size() && mLineEnds[size_t(line)] <= n) ++line;
  const int32_t start = line == 0 ? 0 : mLineEnds[size_t(line - 1)];
  *x = (float(n - start) + 0.5f) * float(mCharDx);
  *y = line == 0 ? float(mCharDy / 2) : (2.0f * float(line) + 0.5f) * float(mCharDy);
}

void obj_coded::guess_position(int32_t n, float* x, float* y) const {
  int32_t line = 0;
  while (size_t(line) + 1 < mLineEnds.size() && mLineEnds[size_t(line)] <= n) ++line;
  const int32_t start = line == 0 ? 0 : mLineEnds[size_t(line - 1)];
  *x = (float(n - start) + 0.5f) * float(mCharDx);
  *y = (2.0f * float(line) + 1.5f) * float(mCharDy);
}

void obj_coded::cell_position(int32_t a, float* x, float* y) const {
  // Without this, a lock that has no grid would divide by zero below.
  if (mColumns <= 0) {
    *x = *y = 0.0f;
    return;
  }
  *x = mOriginX + (float(a % mColumns) + 0.5f) * float(mKeyW);
  *y = mOriginY + (float(a / mColumns) + 0.5f) * float(mKeyH);
}

int32_t obj_coded::character_at(float px, float py) const {
  if (mCharDx <= 0 || mCharDy <= 0 || px < 0.0f || py < 0.0f) return -1;
  const int32_t band = int32_t(std::floor(py / float(mCharDy)));
  // Guess rows are the odd bands.
  if (band % 2 != 1) return -1;
  const size_t line = size_t(band / 2);
  if (line >= mLineEnds.size()) return -1;
  const int32_t start = line == 0 ? 0 : mLineEnds[line - 1];
  const int32_t length = mLineEnds[line] - start;
  if (px >= float(length) * float(mCharDx)) return -1;
  const int32_t n = start + int32_t(std::floor(px / float(mCharDx)));
  if (n < 0 || size_t(n) >= mCodes.size()) return -1;
  // Uncoded characters and right guesses cannot be picked. In a solved lock no position can be
  // selected, so further clicks do not run on_solve again.
  if (mCodes[size_t(n)] < 0 || mGuesses[size_t(n)] == mSolution[size_t(n)]) return -1;
  return n;
}

int32_t obj_coded::cell_at(float px, float py) const {
  if (mColumns <= 0 || mKeyW <= 0 || mKeyH <= 0) return -1;
  const float fc = std::floor((px - mOriginX) / float(mKeyW));
  const float fr = std::floor((py - mOriginY) / float(mKeyH));
  // The range is tested on the floats, before the casts, so a point far outside cannot overflow an
  // int32_t.
  if (fc < 0.0f || fr < 0.0f || fc >= float(mColumns) || fr >= float(mRows)) return -1;
  const int32_t a = int32_t(fr) * mColumns + int32_t(fc);
  // The last row may be part-filled: with 26 letters in 10 columns, row 2 and column 7 give 27,
  // which is no letter.
  return a < int32_t(mAlphabet.size()) ? a : -1;
}

// An empty solution counts as solved, but click does not ask then, as it has no position to
// select.
bool obj_coded::solved() const {
  for (size_t i = 0; i < mSolution.size(); ++i)
    if (mGuesses[i] != mSolution[i]) return false;
  return true;
}

void obj_coded::solve() {
  // The state is written and the selection cleared before on_solve runs, so the script finds the
  // lock finished.
  mGuesses = mSolution;
  keep_code();
  mSelecting = false;
  mSelected = -1;
  run_function(mOnSolve);
}

void obj_coded::click(float dx, float dy) {
  // Moves the point from the centre frame to the top-left frame the hit tests use.
  const float px = dx + float(mWidth / 2), py = dy + float(mHeight / 2);
  // The second click of a pair. One that misses the grid changes no guess and just ends the
  // selection.
  if (mSelecting) {
    const int32_t a = cell_at(px, py);
    if (a >= 0 && mSelected >= 0) {
      const int32_t code = mCodes[size_t(mSelected)];
      int32_t last = -1;
      for (size_t i = 0; i < mCodes.size(); ++i) {
        if (mCodes[i] != code) continue;
        mGuesses[i] = mAlphabet[size_t(a)];
        last = int32_t(i);
      }
      keep_code();
      // Positions with the same code have the same solution letter, so judging the last one judges
      // them all.
      const bool right = last >= 0 && mGuesses[size_t(last)] == mSolution[size_t(last)];
      mLastVerdict = right ? 1 : 2;
      if (auto* b = dynamic_cast<board_services*>(get_board()))
        if (game_sound* s = b->default_sound(right ? 14 : 13)) s->play();
      if (solved()) run_function(mOnSolve);
    }
    mSelecting = false;
    mSelected = -1;
    mMatches.clear();
    mSpark.set_active(false);
    return;
  }
  const int32_t n = character_at(px, py);
  if (n < 0) {
    mSelected = -1;
    // A letter of the grid before any box: the player is told how the lock works.
    if (cell_at(px, py) >= 0)
      if (auto* b = dynamic_cast<board_services*>(get_board())) b->show_description(game_text(kChooseBoxLabel));
    return;
  }
  mSelecting = true;
  mSparkStep = 0;
  // update starts a flight only when the mover is completed, so one left from the former selection
  // is ended here.
  mSparkMover.finish();
  mSelected = n;
  mMatches.clear();
  for (size_t i = 0; i < mCodes.size(); ++i)
    if (mCodes[i] == mCodes[size_t(n)]) mMatches.push_back(int32_t(i));
  mSelectionSound.play();
}

void obj_coded::update() {
  object::update();
  mBlink.advance();
  if (!mSelecting) return;
  mSpark.update();
  mSparkMover.advance();
  if (!mSparkMover.is_completed()) return;
  float cx = 0.0f, cy = 0.0f;
  get_corner(&cx, &cy);
  // One flight of a second per match, each starting at the selected position. With position 0
  // selected and matches {0, 3}, the spark flies 0 to 0, then 0 to 3, and is then switched off.
  if (size_t(mSparkStep) < mMatches.size()) {
    float sx = 0.0f, sy = 0.0f, tx = 0.0f, ty = 0.0f;
    guess_position(mSelected, &sx, &sy);
    guess_position(mMatches[size_t(mSparkStep)], &tx, &ty);
    mSparkMover.set_org(cx + sx, cy + sy);
    mSparkMover.set_dest(cx + tx, cy + ty);
    mSparkMover.restart();
    mSparkMover.set_playing(true);
    ++mSparkStep;
    mSpark.set_active(true);
  } else {
    mSpark.set_active(false);
  }
}

void obj_coded::draw_text(const str& s, float x, float y, int32_t colour) {
  // One laid-out text per symbol and colour, made on first use.
  std::unique_ptr<ent_text>& t = mTexts[std::string(s.c_str()) + '\n' + std::to_string(colour)];
  // The newline in the key keeps symbol and colour apart. An entry is not laid out again, so a
  // change of font or cell size needs mTexts cleared.
  if (!t) {
    t = std::make_unique<ent_text>();
    text_params p;
    p.text = s;
    p.width = mCharDx > 0 ? mCharDx : 1;
    p.height = mCharDy > 0 ? mCharDy : 1;
    p.flags = 5;
    p.font = mFont;
    p.size = mCharSize;
    p.colour = colour;
    t->set_params(p);
  }
  t->print_at(x, y);
}

void obj_coded::print() {
  object::print();
  if (!mVisible) return;
  float cx = 0.0f, cy = 0.0f;
  get_corner(&cx, &cy);
  for (size_t i = 0; i < mSolution.size(); ++i) {
    float x = 0.0f, y = 0.0f;
    coded_position(int32_t(i), &x, &y);
    // A code is an index into the alphabet, so the cipher is drawn with the alphabet's own
    // symbols.
    const str& shown = mCodes[i] >= 0 ? mAlphabet[size_t(mCodes[i])] : mSolution[i];
    draw_text(shown, cx + x, cy + y, mColor);
  }
  for (size_t i = 0; i < mSolution.size(); ++i) {
    if (mCodes[i] < 0) continue;
    float x = 0.0f, y = 0.0f;
    guess_position(int32_t(i), &x, &y);
    const int mark = mGuesses[i].IsEmpty() ? kBlank : mGuesses[i] == mSolution[i] ? kGood : kBad;
    mImages[mark].print_at(cx + x, cy + y);
    if (mGuesses[i].NotEmpty()) draw_text(mGuesses[i], cx + x, cy + y, mColorSolution);
  }
  // The letter keys show from the start, so that the lock tells how it is worked.
  for (size_t a = 0; a < mAlphabet.size() && mColumns > 0; ++a) {
    float x = 0.0f, y = 0.0f;
    cell_position(int32_t(a), &x, &y);
    mImages[kKey].print_at(cx + x, cy + y);
    draw_text(mAlphabet[a], cx + x, cy + y, mColorAlphabet);
  }
  // Drawn last, so the highlights and the spark lie over the boxes and keys.
  if (!mSelecting) return;
  for (int32_t m : mMatches) {
    float x = 0.0f, y = 0.0f;
    guess_position(m, &x, &y);
    mImages[kHighlight].print_at(cx + x, cy + y);
  }
  mSpark.print();
}
