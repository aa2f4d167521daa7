#pragma once

// The game's window effects and the dispenser that makes them by kind name: "fade_in" (the
// window's children fade in), "background" (a picture fades in behind the window, centred on
// the screen), "animation" (a frame animation plays at random places after random pauses),
// "particles" (a particle system bursts at random places after random pauses) and "move" (the
// window slides into place). Each reads its entry of the window style's "effects" list once.

#include <memory>
#include <vector>

#include "core/base/vec.h"
#include "core/window/windowspider.h"
#include "entities/ent_collection.h"
#include "entities/ent_part.h"
#include "ui/win_effect.h"
#include "ui/win_fx_dispenser.h"

namespace QM50 {
class TSound;
class TTexture;
class TWindow;
}  // namespace QM50

// Sets the alpha of a standard widget (an image, a text or text entry, a slider with its
// thumb); false for any other window.
bool set_widget_alpha(QM50::TWindow* window, float alpha);

// Gives every descendant it visits the alpha (widgets, and resizable frames).
class alpha_callback : public QM50::TWindowSpider {
 public:
  bool Visit(QM50::TWindow* window) override;
  float mAlpha = 1.0f;
};

// The effects' one-shot sound: opened in memory in sound group 0; an empty handle plays nothing.
class win_fx_sound {
 public:
  void open(const QM50::str& name);
  void play();
  bool valid() const { return mSound != nullptr; }

 private:
  std::shared_ptr<QM50::TSound> mSound;
};

class win_fx_fade_in : public win_effect {
 public:
  // "fading_time" (default 1 s).
  void init(QM50::TLuaTable* entry, win_base_fx* window) override;
  // The alpha of the fade (1 once over; a fading time of 0 or less is over at once) goes to
  // every descendant.
  void draw() override;
  float alpha() const { return mCallback.mAlpha; }

 private:
  float mFadingTime = 1.0f;
  float mRemaining = 1.0f;
  alpha_callback mCallback;
};

class win_fx_background : public win_effect {
 public:
  // "background_file", "background_scale" (1), "background_alpha" (0.7), "fading_time" (1 s).
  void init(QM50::TLuaTable* entry, win_base_fx* window) override;
  // The picture centred on the screen, fading from 0 to its alpha; nothing without a picture.
  void draw() override;
  float current_alpha() const;
  const std::shared_ptr<QM50::TTexture>& texture() const { return mTexture; }

 private:
  std::shared_ptr<QM50::TTexture> mTexture;
  float mScale = 1.0f;
  float mAlpha = 0.7f;
  float mFadingTime = 1.0f;
  float mRemaining = 1.0f;
};

class win_fx_animation : public win_effect {
 public:
  // "sound", "anim_dir", "anim_name", "anim_ext", "speed", "min_wait", "max_wait", "positions".
  void init(QM50::TLuaTable* entry, win_base_fx* window) override;
  void post_draw() override;
  const QM50::TVec2& chosen_point() const { return mPoint; }
  ent_animation& animation() { return mAnimation; }
  int starts() const { return mStarts; }

 private:
  float mMinWait = 0.0f, mMaxWait = 0.0f, mWait = 0.0f;
  win_fx_sound mSound;
  ent_animation mAnimation;
  std::vector<QM50::TVec2> mPositions;
  QM50::TVec2 mPoint{-100.0f, -100.0f};
  int mStarts = 0;
};

class win_fx_particles : public win_effect {
 public:
  // "sound", "conf_file", "min_wait", "max_wait", "active_time", "post_draw", "positions".
  void init(QM50::TLuaTable* entry, win_base_fx* window) override;
  void draw() override;
  void post_draw() override;
  void tick();
  const QM50::TVec2& chosen_point() const { return mPoint; }
  ent_part& particles() { return mParticles; }
  bool draws_after_children() const { return mPostDraw; }
  int bursts() const { return mBursts; }

 private:
  float mMinWait = 0.0f, mMaxWait = 0.0f, mActiveTime = 0.0f, mWait = 0.0f, mActive = 0.0f;
  bool mPostDraw = false;
  win_fx_sound mSound;
  ent_part mParticles;
  std::vector<QM50::TVec2> mPositions;
  QM50::TVec2 mPoint{-100.0f, -100.0f};
  int mBursts = 0;
};

class win_fx_move : public win_effect {
 public:
  // "sound", "moving_time" (1 s), "from_x", "from_y"; the destination is the window's place.
  void init(QM50::TLuaTable* entry, win_base_fx* window) override;
  // Slows down toward the destination: origin + (destination - origin) (1 - (1 - t)^2). Once
  // the motion is over the window is left where the frame before put it.
  void draw() override;
  bool completed() const { return mT >= 1.0f; }

 private:
  win_fx_sound mSound;
  float mDuration = 1.0f;
  float mT = 0.0f;
  float mFromX = 0.0f, mFromY = 0.0f, mToX = 0.0f, mToY = 0.0f;
};

class tirel3_win_effects : public win_fx_dispenser {
 public:
  // Null for any kind but the five.
  win_effect* create(const QM50::str& kind) override;
};
