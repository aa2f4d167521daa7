#pragma once

// Short texts about the scene, shown over a background picture for a time that grows with the
// text's length, then faded away. The timing and look come from Lua globals of the game script
// ("desc_active_time", "desc_fade_time", "desc_first_fade_time", "desc_alpha",
// "desc_hide_alpha", "desc_text_font", "desc_text_size", "desc_background"), read by init.

#include <cstdint>
#include <memory>

#include "core/base/str.h"

class ent_2d;
class ent_handler;
class ent_text;
class ent_texture;

class description_box {
 public:
  enum { kShown = 0, kHidden = 1, kFadingOut = 2 };

  description_box();
  ~description_box();

  void init(float x, float y, int32_t width, int32_t height, ent_handler* handler);
  // An empty text changes nothing; any other is shown for its length x the time per character.
  void set_text(const QM50::str& text);
  // Hidden at once.
  void reset();
  // Advances by dt and draws.
  void update(float dt);

  int32_t state() const { return mState; }
  float time_left() const { return mTimeLeft; }
  float background_alpha() const;
  float text_alpha() const;
  ent_text* text() const { return mText.get(); }

 private:
  int32_t mState = kHidden;
  float mTimeLeft = 0.0f;
  float mFirstFadeLeft = 0.0f;
  float mTimePerCharacter = 0.0f;
  float mFadeTime = 0.0f;
  float mFirstFadeTime = 0.0f;
  float mFullAlpha = 0.0f;
  float mRestingAlpha = 0.0f;
  std::unique_ptr<ent_text> mText;
  std::unique_ptr<ent_texture> mBackground;
  int32_t mLayer = -1;
  std::unique_ptr<ent_2d> mArea;
  ent_handler* mHandler = nullptr;
};
