#pragma once

// What the six game states ask of the board. The board implements these; each does nothing
// here, so the states run (and are tested) before every part of the board exists.

#include "core/base/str.h"

class state_board {
 public:
  virtual ~state_board() = default;

  // game
  virtual void set_game_running(bool /*running*/) {}
  virtual void submit_debug_score(int /*score*/) {}
  // Scene change to the named scene (empty: the current game again) with unload and start.
  virtual void request_scene_change(const QM50::str& /*scene*/, bool /*unload*/, bool /*start*/) {}
  virtual void update_tooltip() {}
  virtual void hide_tooltip() {}

  // The fade darkener of scene changes.
  virtual void fade_set(float /*alpha*/, float /*fade_time*/) {}
  virtual void fade_show() {}
  virtual void fade_hide() {}
  virtual bool fade_shown() const { return false; }
  virtual bool fade_fading() const { return false; }
  virtual float fade_time() const { return 0.5f; }
  // Puts the pending alpha and fade time back to 0.9 and 0.5 s.
  virtual void fade_reset_defaults() {}

  virtual void hide_description() {}
  // The allow-click counter: blocking increments it, unblocking decrements it.
  virtual void block_clicks(bool /*block*/) {}
  virtual void set_pointer(int /*pointer*/) {}
  virtual void restore_cursor_pointer() {}
  virtual float sound_group_volume(int /*group*/) const { return 1.0f; }
  virtual void set_sound_group_volume(int /*group*/, float /*volume*/) {}
  virtual float frame_time() const { return 0.0f; }

  // Scene change: whether the pending scene is loaded and the change unloads the loaded ones.
  virtual bool pending_scene_loaded() const { return true; }
  virtual bool pending_change_unloads() const { return false; }
  virtual void perform_scene_change() {}
  virtual void start_scene_change() {}
  // Stops every sound listed by the scenes' sound module.
  virtual void stop_scene_sounds() {}

  // Music.
  virtual bool music_playing() const { return false; }
  virtual void stop_music() {}
  virtual void pause_music() {}
  virtual void resume_music() {}

  // break
  virtual void set_in_break(bool /*in_break*/) {}
  // Whether an object of that name exists and pauses the music while it runs.
  virtual bool break_object_pauses_music(const QM50::str& /*name*/) const { return false; }

  // dragging: the right button's click (taken), whether the left button is held, the held item.
  virtual bool take_right_click(float* /*x*/, float* /*y*/) { return false; }
  virtual bool left_button_down() const { return false; }
  virtual void drop_held_item(float /*x*/, float /*y*/) {}
  virtual void cancel_drag() {}
  virtual void restore_held_item() {}
};
