#pragma once

// The base of the managers attached to the board (stats, skip button, highlights, progress):
// once attached, the board calls update every frame while a scene is current, print while it
// draws the on-screen displays and scene_changed with each scene it enters, in attach order.

class board;
class scene;

class game_manager {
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

  board* get_board() const { return mBoard; }

 private:
  friend class board;
  board* mBoard = nullptr;
};
