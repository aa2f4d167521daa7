#pragma once

// The tooltip of the scene entity under the pointer: after the pointer has rested on it for the
// waiting time the text fades in beside the pointer (on the side with more room) over a
// one-colour shadow, and it fades out when the pointer leaves it or moves to another text. The
// look and timing come from the script table "tooltip_settings". tooltip_manager does the
// timing, placement and drawing and asks get_text for the text; tooltip_manager_entity, the
// board's, takes it from the entity handler and plays the settings' "sound" as a tooltip starts
// to appear.

#include <cstdint>

#include "core/base/str.h"
#include "entities/ent_text.h"
#include "base/game_sound.h"

namespace QM50 {
class TScript;
}
class ent_handler;

class tooltip_manager {
 public:
  enum state_id : int32_t { kHidden = 0, kShown = 1, kFadingIn = 2, kFadingOut = 3, kWaiting = 4 };

  tooltip_manager();
  virtual ~tooltip_manager();
  tooltip_manager(const tooltip_manager&) = delete;
  tooltip_manager& operator=(const tooltip_manager&) = delete;

  virtual void get_text(QM50::str* text) = 0;
  virtual void get_anchor(float* x, float* y) = 0;
  // Reads "tooltip_settings" of the script (missing keys take their defaults; without the table
  // every key does).
  virtual void load_settings(QM50::TScript* script);
  // A tooltip starts to appear.
  virtual void on_show() {}

  // The per-frame step, by the game's frame time.
  void update();
  // Draws the tooltip for the pointer at (x, y) while it fades or shows.
  void draw(float x, float y);
  // The text's box is kept above this line (the inventory bar's top); 0 keeps no line.
  void set_lower_edge(float y) { mLowerEdge = y; }
  void hide();

  int32_t state() const { return mState; }
  float timer() const { return mTimer; }
  const QM50::str& shown_text() const { return mShownText; }
  // The alpha the text is drawn with now (0 while hidden or waiting).
  float alpha() const;
  // Where the last draw placed the text's box centre, and its text with the alignment tags.
  float last_x() const { return mLastX; }
  float last_y() const { return mLastY; }
  const QM50::str& last_markup() const { return mLastMarkup; }
  float waiting_time() const { return mWaitingTime; }
  float in_out_time() const { return mInOutTime; }
  int32_t box_height() const { return mBoxHeight; }
  int32_t shadow_offset() const { return mShadow; }
  ent_text& text_entity() { return mText; }

 private:
  // The fade that replaces a fading-in tooltip starts from the alpha it reached.
  void fade_out_from_fade_in();

  int32_t mState = kHidden;
  QM50::str mShownText;
  QM50::str mHoveredText;
  ent_text mText;
  float mTimer = 0.0f;
  bool mFadeAlpha = true;
  bool mFadeScale = false;
  int32_t mDxRight = 0;
  int32_t mDxLeft = 0;
  int32_t mDy = 0;
  int32_t mBoxHeight = 0;
  float mInOutTime = 0.0f;
  float mWaitingTime = 0.0f;
  int32_t mShadow = 1;
  // A fade-out that follows a wait (the text changed before it appeared) draws nothing.
  bool mUnseen = false;
  float mLastX = 0.0f, mLastY = 0.0f;
  float mLowerEdge = 0.0f;
  QM50::str mLastMarkup;
};

class tooltip_manager_entity : public tooltip_manager {
 public:
  // Not owned; the board sets it before it loads the settings.
  void set_entity_handler(ent_handler* handler) { mHandler = handler; }
  void get_text(QM50::str* text) override;
  void get_anchor(float* x, float* y) override;
  // The base settings, then the sound "sounds/" + "sound".
  void load_settings(QM50::TScript* script) override;
  void on_show() override { mSound.play(); }

  game_sound& sound() { return mSound; }

 private:
  ent_handler* mHandler = nullptr;
  game_sound mSound;
};
