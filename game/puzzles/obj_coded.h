#pragma once

// The coded-symbol lock, a cryptogram: a solution text shown with every letter replaced by
// another symbol of the same alphabet, over a grid of the alphabet's symbols. The player clicks a
// coded position, which selects that symbol everywhere it occurs (a spark flies over every
// occurrence), then a symbol of the grid, which becomes the guess for all those positions (a
// symbol clicked before any position says so in the description line); each
// guessed position shows a good or bad mark. When every position holds the right letter the
// object runs on_solve. The message "skip_coded" solves it outright. The cipher and the guesses
// are kept in the property "code_state", so a saved game and a scene loaded again show the lock
// as the player left it; a kept state that does not fit the lock is logged and a new cipher made.

#include <cstdint>
#include <map>
#include <string>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "effects/ent_texture_tirel.h"
#include "effects/fx_alpha.h"
#include "effects/fx_pos.h"
#include "entities/ent_part.h"
#include "entities/ent_text.h"
#include "objects/msg_targets.h"
#include "objects/object.h"
#include "base/game_sound.h"

class obj_coded : public object, public msg_coded_target {
 public:
  static constexpr int32_t kKindCoded = 31;
  static constexpr const char* kSparkScript = "misc/particles/coded_char.lua";
  // The line a click on a letter before any box shows.
  static constexpr const char* kChooseBoxLabel = "coded_choose_box";

  obj_coded();
  ~obj_coded() override;

  // The factory function of kind "coded".
  static object* create() { return new obj_coded(); }

  void bind_vars(var_bind_callback& cb) override;
  // Selection off, the configuration, the cipher, the lines.
  void init() override;
  void update() override;
  void print() override;
  // (dx, dy) relative to the object's centre.
  void click(float dx, float dy) override;

  void msg_solve() override { solve(); }
  // Every guess becomes its solution character, then on_solve runs.
  void solve();

  // The parts of init, for a configuration given without a script (tests).
  void set_text(const std::vector<QM50::str>& alphabet, const std::vector<QM50::str>& solution);
  void set_cell(int32_t char_dx, int32_t char_dy) {
    mCharDx = char_dx;
    mCharDy = char_dy;
  }
  // The alphabet grid from the key image's size and the object's width and height.
  void set_key_size(int32_t w, int32_t h);
  // The cipher: the kept one when it fits the alphabet and the solution, else a new one.
  void build_code();
  void break_lines();

  // Where character n's guess mark lies, relative to the top-left corner.
  void guess_position(int32_t n, float* x, float* y) const;
  // The coded-row position of character n, relative to the top-left corner.
  void coded_position(int32_t n, float* x, float* y) const;
  // The centre of alphabet cell a, relative to the top-left corner.
  void cell_position(int32_t a, float* x, float* y) const;
  // The character whose guess mark is under the point (top-left frame); -1 when none.
  int32_t character_at(float px, float py) const;
  // The alphabet cell under the point (top-left frame); -1 when none.
  int32_t cell_at(float px, float py) const;
  bool solved() const;

  const QM50::str& puzzle_name() const { return mPuzzleName; }
  const std::vector<QM50::str>& alphabet() const { return mAlphabet; }
  const std::vector<QM50::str>& solution() const { return mSolution; }
  const std::vector<QM50::str>& guesses() const { return mGuesses; }
  const QM50::str& code_state() const { return mCodeState; }
  const std::vector<int32_t>& codes() const { return mCodes; }
  const std::vector<int32_t>& line_ends() const { return mLineEnds; }
  const std::vector<int32_t>& matches() const { return mMatches; }
  bool selection_active() const { return mSelecting; }
  int32_t selected() const { return mSelected; }
  int32_t columns() const { return mColumns; }
  int32_t rows() const { return mRows; }
  // 0 nothing yet, 1 the good sound, 2 the bad sound: what the last assignment played.
  int32_t last_verdict() const { return mLastVerdict; }
  const ent_part& spark() const { return mSpark; }
  ent_texture_tirel& image(int n) { return mImages[n]; }
  const game_sound& selection_sound() const { return mSelectionSound; }

 private:
  void load_configuration();
  void draw_text(const QM50::str& s, float x, float y, int32_t colour);
  // The symbol's place in the alphabet; -1 when it is none of it.
  int32_t alphabet_index(const QM50::str& symbol) const;
  // Takes the cipher and the guesses from mCodeState; false (nothing changed) when it does not fit.
  bool restore_code();
  // Writes the cipher and the guesses into mCodeState.
  void keep_code();

  QM50::str mConfFile;
  QM50::str mPuzzleName;
  std::vector<QM50::str> mAlphabet;
  std::vector<QM50::str> mGuesses;
  std::vector<QM50::str> mSolution;
  std::vector<int32_t> mCodes;
  std::vector<int32_t> mLineEnds;
  // "<code> <code> ...|<guess> <guess> ...": per solution position its code and the alphabet
  // index of its guess, -1 for none.
  QM50::str mCodeState;
  // Key, blank, good, bad and highlight images.
  ent_texture_tirel mImages[5];
  fx_alpha mBlink;
  ent_part mSpark;
  fx_pos_acc mSparkMover;
  game_sound mSelectionSound;
  std::map<std::string, std::unique_ptr<ent_text>> mTexts;
  QM50::str mFont;
  int32_t mCharSize = 15;
  int32_t mCharDx = 0, mCharDy = 0;
  float mOriginX = 0.0f, mOriginY = 0.0f;
  int32_t mKeyW = 0, mKeyH = 0;
  int32_t mColumns = 0, mRows = 0;
  bool mSelecting = false;
  int32_t mSparkStep = 0;
  int32_t mSelected = -1;
  std::vector<int32_t> mMatches;
  int32_t mColor = 0xFFFFFF, mColorSolution = 0xFFFFFF, mColorAlphabet = 0xFFFFFF;
  QM50::TLuaFunction* mOnSolve = nullptr;
  int32_t mLastVerdict = 0;
};
