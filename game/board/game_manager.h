#pragma once

// The base of the managers attached to the board (stats, skip button, highlights, progress):
// once attached, the board calls update every frame while a scene is current, print while it
// draws the on-screen displays and scene_changed with each scene it enters, in attach order.
// The game board also tells them when a scene is being left and entered, and lets them draw
// over the scene before the fade.

#include <memory>
#include <vector>

#include "core/script/luaowner.h"
#include "core/base/str.h"

class board;
class board_services;
class scene;

class game_manager : public QM50::TLuaOwner {
 public:
  game_manager() = default;
  game_manager(const game_manager&) = delete;
  game_manager& operator=(const game_manager&) = delete;
  // Leaves the board's list when it goes first.
  virtual ~game_manager();

  // Stores the board and appends this manager to its list of managers.
  virtual void attach(board* b);
  virtual void update() {}
  virtual void print() {}
  virtual void scene_changed(scene*) {}
  // A scene change, after the scene being left ran its on_exit script and while it is still
  // current; next is the scene the change goes to.
  virtual void leaving_scene(const QM50::str& /*next*/) {}
  // Before the board makes the scene current and runs its on_enter script; restoring is true
  // when that script will not run.
  virtual void entering_scene(const QM50::str& /*name*/, bool /*restoring*/) {}
  // The scene pass, right after the scene.
  virtual void print_over_scene() {}
  // The game board leaves the game (to the menu, out of the program, or finished).
  virtual void game_ending() {}

  board* get_board() const { return mBoard; }
  // The same board seen through the services the managers use (board/board_services.h); null
  // while the manager is not attached.
  board_services* services() const;

 private:
  friend class board;
  board* mBoard = nullptr;
};

// The game's own managers are made by the layers above the board, which register a maker here
// (at program start); the game board makes, attaches and owns one of each, in the order of
// their rank, when it attaches its managers.
using game_manager_maker = std::unique_ptr<game_manager> (*)();
// A maker registered again under the same rank replaces the earlier one.
void register_game_manager_maker(int rank, game_manager_maker maker);
// The makers in rank order.
std::vector<game_manager_maker> game_manager_makers();
