#pragma once

// The loading screen: the persistence manager's progress display, a dark backdrop with a
// progress bar and a message, drawn while a save or load job runs.

#include <memory>

#include "core/base/str.h"
#include "persist/pers_manager.h"

class ent_texture;
class ent_text;

class progress_bar {
 public:
  progress_bar();
  ~progress_bar();
  // The message box. The pictures, "misc/bar/darkener.png" at the screen centre,
  // "misc/bar/progress_holder.jpg" and "misc/bar/progress_bar.jpg" at (512, 500), are read
  // when the bar is first drawn.
  void create();
  void set_message(const QM50::str& text);
  // Draws the bar for the fraction (clamped to 0..1) in a 2D section of its own.
  void update(float fraction);
  // The bar's crop width and centre x for a fraction, as update draws it.
  static void bar_geometry(int32_t bar_width, float fraction, int32_t* crop_width, float* x);

  // Null until the bar was first drawn.
  ent_texture* bar() const { return mBar.get(); }

 private:
  void make_pictures();

  std::unique_ptr<ent_texture> mHolder;
  std::unique_ptr<ent_texture> mBar;
  std::unique_ptr<ent_texture> mBackdrop;
  std::unique_ptr<ent_text> mMessage;
};

class loader : public pers_progress {
 public:
  // Creates the bar and activates the loader (board init).
  void init();
  void update(float fraction) override;
  // The game text of the label.
  void set_message(const QM50::str& label) override;
  void set_active(bool active) override { mActive = active; }
  bool is_active() const { return mActive; }
  progress_bar& bar() { return mBar; }

 private:
  progress_bar mBar;
  bool mActive = false;
};
