#pragma once

// The base of the game's UI entities (buttons and the widgets of the game's windows): a 2D
// entity that knows it belongs to the UI.

#include "entities/ent_2d.h"

class ui_item : public ent_2d {
 public:
  // Called when the window that holds the item changes its enabled state; nothing here.
  virtual void set_enabled(bool enabled) { mEnabled = enabled; }
  bool is_enabled() const { return mEnabled; }
  // Set by the kinds that take the pointer's clicks themselves (the button).
  bool is_ui_clickable() const { return mUiClickable; }
  // Whether the item takes part now (the game's button is active from its construction; the
  // developer tools' items draw only while active).
  virtual void set_active(bool on) { mActive = on; }
  bool is_active() const { return mActive; }

 protected:
  bool mUiClickable = false;
  bool mEnabled = true;
  bool mActive = false;
};
