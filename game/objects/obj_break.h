#pragma once

// A sprite object that interrupts play when clicked: it queues itself with the board's break
// manager, which puts the game into the break state, starts it, and hands it every click on the
// gaming area until it answers that it has finished. Stories, speakers and notes are break
// objects. A click on a break object runs neither on_click nor the click sound.

#include "objects/obj_sprite.h"

class obj_break : public obj_sprite {
 public:
  obj_break();

  // The sprite object's properties, then "pauses_music".
  void bind_vars(var_bind_callback& cb) override;
  // Queues the object unless it runs already; counts a useful click.
  void click(float dx, float dy) override;
  // The break manager starts the object when it reaches the front of the queue.
  virtual void break_start();
  // A click on the gaming area while the object runs (screen coordinates); true when finished.
  virtual bool break_click(float x, float y);
  // The break manager ends the object without its finish (its scene left the screen): nothing
  // the finish runs (on_story_read, on_finish) runs.
  virtual void break_abandon();
  bool pauses_music() const override { return mPausesMusic; }
  bool is_running() const { return mRunning; }

 protected:
  bool mRunning = false;
  bool mPausesMusic = true;
};

// Whether the player has voices on (the setting "voiceoveractive", on unless set to another
// value than "1").
bool voiceover_active();
