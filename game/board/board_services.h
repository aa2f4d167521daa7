#pragma once

// The few things the layers above the board (the managers, the puzzles, the windows over the
// game) ask of a running board: its scenes, its entity handler and click blocking, the texts
// it shows the player, its default sounds and Lua callbacks, its managers and save modules, an
// item flight and one pause level. `board` implements it. Code outside game/board/ includes
// this header instead of board/board.h, so a change to the board's own parts recompiles only
// the board's files and those that truly need its internals.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/base/str.h"

namespace QM50 {
class TLuaFunction;
class TWindow;
}  // namespace QM50
class enth_validator;
class ent_handler;
class game_manager;
class game_sound;
class object;
class pers_mod;
class scene;
class script_api_game;

class board_services {
 public:
  board_services() = default;
  board_services(const board_services&) = delete;
  board_services& operator=(const board_services&) = delete;
  virtual ~board_services() = default;

  // The live, initialised board whose game window is w; null when none. Windows opened over
  // the game reach the board this way and never keep a board that has gone.
  static board_services* for_window(const QM50::TWindow* w);

  // Scenes: the current one and its name, a loaded one by name, the n-th loaded one in name
  // order (null past the end), and whether the game runs (free play).
  virtual scene* get_current_scene() const = 0;
  virtual const QM50::str& current_scene_name() const = 0;
  virtual scene* find_scene(const QM50::str& name) const = 0;
  virtual scene* scene_at(size_t n) const = 0;
  virtual bool game_running() const = 0;

  // The entity handler the game window gave, and the validator of the scene layer (refuses
  // while clicks are blocked).
  virtual ent_handler* entity_handler() const = 0;
  virtual enth_validator* click_validator() const = 0;
  // Clicks on the scene: blocking counts up, unblocking down to 0; the count itself.
  virtual void block_clicks(bool block) = 0;
  virtual int32_t allow_click_counter() const = 0;

  // The description box, and the requester card whose body and title are string-table labels
  // (a point other than (0, 0) makes a tutorial hint), with the point the hint shows at.
  virtual void show_description(const QM50::str& text) = 0;
  virtual void show_requester(const QM50::str& body, const QM50::str& title, float x, float y) = 0;
  virtual float tutorial_hint_x() const = 0;
  virtual float tutorial_hint_y() const = 0;

  // The n-th default sound (shared, not owned); null past the end.
  virtual game_sound* default_sound(size_t n) const = 0;
  // Runs callback with obj as the script's current object (see object_board).
  virtual void call_object_callback(object* obj, QM50::TLuaFunction* callback) = 0;
  // The game's Lua API (its message set); null before init.
  virtual script_api_game* game_api() const = 0;

  // The managers attached to the board, in attach order, and a save module of a manager's
  // joining the board's persistence manager.
  virtual const std::vector<game_manager*>& managers() const = 0;
  virtual void add_save_module(pers_mod* module) = 0;

  // An item flies from (from_x, from_y) to the screen point (to_x, to_y) with the inventory's
  // flights (a collectable flying to its icon).
  virtual void fly_item_to_point(object* item, float from_x, float from_y, float to_x, float to_y) = 0;

  // For a window that stops the game while it is open: a running drag is cancelled and the
  // game state entered at once, then one pause level with the sounds; resume undoes one level.
  virtual void pause_for_window() = 0;
  virtual void resume() = 0;
};
