#pragma once

// The six game states of the board: menu, game, end (the fade-out before a scene change),
// start (the fade-in after it), break (a break object takes all clicks) and dragging (an
// inventory item under the pointer).

#include "board/state.h"
#include "core/base/str.h"

class state_board;

enum game_state_id { kStateMenu = 0, kStateGame = 1, kStateEnd = 2, kStateStart = 3, kStateBreak = 4, kStateDragging = 5 };

class tirel_state : public state {
 public:
  void set_board(state_board* board) { mBoard = board; }
  state_board* board() const { return mBoard; }

 protected:
  state_board* mBoard = nullptr;
};

class menu_state : public tirel_state {};

class game_state : public tirel_state {
 public:
  void enter() override;
  void leave() override;
  void update() override;
};

class end_state : public tirel_state {
 public:
  void enter() override;
  void leave() override;
  void update() override;

  float volume_factor() const { return mFactor; }

 private:
  float mRememberedVolume = 1.0f;
  float mFactor = 1.0f;
  float mFadeRate = 2.0f;
};

class start_state : public tirel_state {
 public:
  void enter() override;
  void leave() override;
  void update() override;
};

class break_state : public tirel_state {
 public:
  void enter() override;
  void leave() override;

  // The break object the state runs for, by name; set with the request (the name is the
  // request's value) and read when the game is saved during a break.
  void set_object_name(const QM50::str& name) { mObjectName = name; }
  const QM50::str& object_name() const { return mObjectName; }

 private:
  bool mMusicWasPlaying = false;
  bool mPausesMusic = false;
  QM50::str mObjectName;
};

class dragging_state : public tirel_state {
 public:
  void enter() override;
  void leave() override;
  void update() override;
};

// Registers the six states under their ids with their names, each with the board.
void add_game_states(state_manager& manager, state_board* board);
