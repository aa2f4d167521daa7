#pragma once

// The board the game runs: the 2D board with the game's own rules. It publishes the difficulty
// to scripts ("is_hard") and to the metrics ("DifficultyMode"), the diary's Lua functions
// ("diary_effect", "enable_chapter", handed to the diary button and the diary progress), and
// decides what leaving a game and finishing it do:
// leaving stops every sound group, finishing only effects and voices (the music plays on into
// the credits) and then shows the credits and the summary.

#include "board/board.h"

class diary_target;

class t5_board : public board_2d {
 public:
  // The diary's Lua functions do not outlive the board.
  ~t5_board() override;

  void register_object_kinds() override;
  void end_game() override;
  // The board's update, then the pointer's (it follows what the game selected).
  void update() override;
  // The game-finished sequence, run when the game-over save has ended.
  void new_game() override;

  bool game_finished() const { return mGameFinished; }
  // The puzzle kinds the board registers after its own (the puzzles lie above the board, so the
  // game hands their table in before init).
  void set_puzzle_kinds(const object_kind_entry* kinds) { mPuzzleKinds = kinds; }

  // A replay: the current player's game progress goes back to a new game's and the player has
  // no saved game any more.
  void restart_gameplay();
  // The diary's active flag; the game window sets it when play starts (kept until the diary
  // manager takes it).
  void set_member_flag(bool on) { mMemberFlag = on; }
  bool member_flag() const { return mMemberFlag; }

  // The diary button's arrival effect (Lua "diary_effect", a chapter enabled, a collected note
  // reaching the diary); counted, and started on the diary target when there is one.
  void notify_diary();
  int diary_notices() const { return mDiaryNotices; }
  // Lua "enable_chapter": a chapter not enabled yet first starts the arrival effect; then the
  // diary progress enables it, storing on.
  void enable_chapter(const QM50::str& name);
  // The diary button (the diary's manager sets itself when attached, null when it goes).
  void set_diary_target(diary_target* target) { mDiaryTarget = target; }
  diary_target* get_diary_target() const { return mDiaryTarget; }
  // Where collected notes fly to: the diary button's position in screen coordinates. False
  // (outputs unchanged) while the board has no diary button.
  bool diary_button_pos(float* x, float* y) const;

  // What the finished game opens, in this order.
  static constexpr const char* kCreditsScript = "windows/credits/credits.lua";
  static constexpr const char* kSummaryScript = "windows/summary/summary.lua";

 private:
  // Sets the diary globals to closures over this board, or to nil (only those still ours).
  void publish_diary_globals(bool on);

  bool mGameFinished = false;
  const object_kind_entry* mPuzzleKinds = nullptr;
  bool mMemberFlag = false;
  int mDiaryNotices = 0;
  diary_target* mDiaryTarget = nullptr;
};
