#pragma once

// A push button of layouts and game panels: four state images (normal, hover, pressed,
// pressed-normal) named after a base name ("ok_normal.png", "ok_hi.png", "ok_press.png",
// "ok_press_normal.png"), or frame animations in folders of those names ("ok_hi/0000.png"
// ...), an optional text label over them, and hover and press sounds (without one of its own
// the game's "sounds/general/button_hover.ogg" and "button_click.ogg"). The layout kind
// "button". Hover shows the hover image and plays its sound once per entry; a click shows the
// pressed image until the hover ends, plays the press sound and runs the click callback.

#include <memory>

#include "core/base/str.h"
#include "entities/ent_collection.h"
#include "entities/ent_text.h"
#include "entities/ui_item.h"

class game_sound;

class button : public ui_item {
 public:
  // Image slots.
  enum { kNormal = 1, kHover = 2, kPressed = 3, kPressedNormal = 4 };

  button();
  ~button() override;
  button(const button&) = delete;
  button& operator=(const button&) = delete;

  void bind_vars(var_bind_callback& cb) override;
  void bind_layout_vars(var_bind_callback& cb) override;
  void init() override;
  void print() override;
  void set_pos(float x, float y) override;
  void print_at(float px, float py) override;
  void on_hover() override;
  void on_hover_end() override;
  void click(float dx, float dy) override;

  // The label built again from its properties at its present size, showing the button text.
  void rebuild_label();
  void set_label(const QM50::str& text, const QM50::str& font, int32_t size, int32_t colour);
  void load_images(const QM50::str& base, const QM50::str& ext);
  void load_animated(const QM50::str& base, const QM50::str& ext);

  ent_collection& images() { return mImages; }
  ent_text& label() { return mLabel; }
  bool is_hovered() const { return mHovered; }
  // The slot shown (0 none).
  int shown_slot() const;
  // How many times a sound was started (hover and press, with the game-wide fallbacks).
  int hover_plays() const { return mHoverPlays; }
  int press_plays() const { return mPressPlays; }
  // The button's own sounds (null without one).
  game_sound* hover_sound() const { return mHoverSound.get(); }
  game_sound* press_sound() const { return mPressSound.get(); }

 private:
  // Plays the sound or, without one, the game-wide one of that file.
  void play(game_sound* own, const char* fallback);

  ent_collection mImages;
  bool mHovered = false;
  QM50::str mHoverSoundName;
  std::unique_ptr<game_sound> mHoverSound;
  QM50::str mPressSoundName;
  std::unique_ptr<game_sound> mPressSound;
  std::unique_ptr<game_sound> mGameHoverSound;
  std::unique_ptr<game_sound> mGameClickSound;
  ent_text mLabel;
  QM50::str mButtonText;
  QM50::str mGfxBase;
  QM50::str mGfxExt;
  bool mAnimated = false;
  int mHoverPlays = 0;
  int mPressPlays = 0;
};
