#pragma once

// The game window ("game_window", in the modal layer "game"): it owns the board while it
// exists, creates it and starts play when its children exist, and runs the game's whole
// per-frame logic from its draw passes. An activation change of the application opens the
// pause window while play can be paused; left presses count as scene clicks; the Lua
// functions on_close_game and on_back_to_menu save and leave the game.

#include <cstdint>
#include <memory>

#include "core/base/str.h"
#include "ui/win_base_fx.h"

class t5_board;

class win_game : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_game(); }
  static QM50::TWindowClassId ClassId() { return &win_game::Create; }

  // The pause window's script, opened in a modal layer of its own.
  static constexpr const char* kPauseScript = "windows/pause/pause.lua";
  // The start scene of every new game.
  static constexpr const char* kStartScene = "airship1";

  // Takes the focus of the top modal layer and sets the Lua globals on_close_game and
  // on_back_to_menu.
  win_game();
  // Adds the play time to the profile, clears the two globals, then the board goes.
  ~win_game() override;

  const char* GetClassName() const override { return "win_game"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // Board update and scene, then (after the children) the on-screen display.
  void Draw() override;
  void PostDraw() override;
  // Type 1000 (activation changed) opens the pause window while play can be paused.
  bool OnMessage(QM50::TMessage* message) override;
  bool OnMouseDown(const QM50::TPoint& point) override;
  bool OnKeyDown(uint8_t key, int32_t modifiers) override { return win_base_fx::OnKeyDown(key, modifiers); }
  // Creates the board and starts play.
  void after_children_init() override;

  // Save, then quit the program (after the persistence job that may be running). Called again
  // once that save failed, the save runs again.
  void on_close_game();
  // A close request (the program window closed, the menu's or the requester's quit): the first
  // one saves the game and ends the program once the save, and any save or load that was
  // running, has ended (board::request_close). True when the program is to end now instead:
  // asked again while the first one waits, or once the save to quit has ended (a failed one was
  // told by the requester, whose "Quit anyway" comes here).
  bool on_close_request();
  // Whether a close request waits for the game's saves to end the program.
  bool close_request_waits() const { return mCloseRequestWaits; }
  // Save, then back to the main menu.
  void on_back_to_menu();
  // Whether the board's state lets the pause window open (game, break, dragging).
  bool is_pausable() const;
  static bool is_pausable_state(int32_t state_id);

  // Where play starts: the start scene, or in developer mode the scene named by
  // "scene_to_load" started afresh; a replay ("restart_gameplay" not 0) always starts afresh
  // in the start scene. Fresh discards the saved game.
  struct start_choice {
    QM50::str scene;
    bool fresh = false;
  };
  static start_choice choose_start(bool cheat_mode, int32_t restart, const QM50::str& scene_to_load);

  t5_board* board() const { return mBoard.get(); }
  bool quitting() const { return mQuitting; }
  // Opens the pause screen a focus loss asked for while a splash was up, once it has gone.
  void open_wanted_pause();
  // Once a frame: when no draw pass ran since the last call (a layer that hides the whole
  // screen keeps the game window from being drawn), the board's update all the same while a
  // save or load runs or the game is being left, so these end whatever covers the screen.
  void update_unseen();

 private:
  void open_pause_window();
  // The board's update (unless play is paused or a cut-scene runs), as the draw pass runs it.
  void update_board_for_frame();
  // Leaves the game to end the program (board::request_close).
  void close_game();

  bool mQuitting = false;
  bool mCloseRequestWaits = false;  // a close request waits for the save to quit
  bool mDrawnSinceCheck = true;  // a draw pass ran since the last update_unseen
  std::unique_ptr<t5_board> mBoard;
};

// Called every frame: the game window whose pause screen waits for a splash to end opens it
// then (a splash ending pops every layer pushed above its own, so it cannot open earlier).
void open_pause_after_splash();
// Called every frame: the game window's update_unseen, while a game window exists.
void update_unseen_game();
