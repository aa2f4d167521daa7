/*
 * Runs the tooltip as a small state machine driven by one countdown timer. update asks for the
 * hovered text each frame and moves from hidden through waiting and fading in to shown, then
 * through fading out back to hidden. The text is captured only while hidden, so a different one
 * has to wait for the old cycle to end and then serves its own full waiting time. draw turns state
 * and timer into an alpha and prints the captured text twice, as shadow and as text.
 */
#include "board/tooltip_manager.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "base/checked_number.h"
#include "base/game_frame_time.h"
#include "base/screen_size.h"
#include "core/script/luatable.h"
#include "core/script/script.h"
#include "entities/ent_handler.h"

using QM50::str;

namespace {

int32_t setting_int(const QM50::TLuaTable* t, const char* key, int32_t def) {
  if (!t) return def;
  // The fraction is cut toward zero before the range check: -2.7 becomes -2.
  return checked_int(std::trunc(t->GetNumber(key, def)), -100000, 100000, key);
}

float setting_float(const QM50::TLuaTable* t, const char* key) {
  const double v = t ? t->GetNumber(key, 0.0) : 0.0;
  // A negative or non-numeric time counts as none.
  return std::isfinite(v) && v > 0.0 ? float(v) : 0.0f;
}

}  // namespace

tooltip_manager::tooltip_manager() = default;
tooltip_manager::~tooltip_manager() = default;

void tooltip_manager::load_settings(QM50::TScript* script) {
  std::unique_ptr<QM50::TLuaTable> t(script ? script->GetGlobalTable("tooltip_settings") : nullptr);
  mDxRight = setting_int(t.get(), "dx_from_mouse_r", 0);
  mDxLeft = setting_int(t.get(), "dx_from_mouse_l", 0);
  mDy = setting_int(t.get(), "dy_from_mouse", 0);
  mBoxHeight = setting_int(t.get(), "dy", 0);
  mInOutTime = setting_float(t.get(), "in_out_time");
  mWaitingTime = setting_float(t.get(), "waiting_time");
  mShadow = setting_int(t.get(), "sombra_diff", 1);
  text_params p;
  p.text = str();
  // draw relies on this width: it shifts the centre by a quarter screen, half the box.
  p.width = int32_t(half_screen_width());
  p.height = mBoxHeight;
  p.flags = 5;
  p.font = t ? t->GetString("font", str()) : str();
  p.size = setting_int(t.get(), "font_size", 20);
  p.colour = 0xffffff;
  mText.set_params(p);
  mTimer = mWaitingTime;
  mFadeAlpha = true;
  mFadeScale = false;
}

void tooltip_manager::fade_out_from_fade_in() {
  mUnseen = false;
  // Mirrors the timer so the alpha does not jump. With a fade time of 0.4 and 0.3 left, the
  // fade-in stands at 1 - 0.3/0.4 = 0.25; the fade-out starts with 0.1 left, and 0.1/0.4 is 0.25
  // too.
  mTimer = mInOutTime - mTimer;
  mState = kFadingOut;
}

void tooltip_manager::update() {
  const float dt = game_frame_time();
  mHoveredText = str();
  get_text(&mHoveredText);
  if (mState == kHidden) {
    mUnseen = false;
    mShownText = mHoveredText;
    if (mShownText.NotEmpty()) {
      // This frame's time is not counted; the wait starts running down at the next update.
      mTimer = mWaitingTime;
      mState = kWaiting;
    }
    return;
  }
  switch (mState) {
    case kWaiting:
      // The timer is tested before it is reduced, so a state ends one update after its timer
      // reaches 0.
      if (mTimer <= 0.0f) {
        mTimer = mInOutTime;
        mState = kFadingIn;
        on_show();
      } else {
        mTimer = std::max(0.0f, mTimer - dt);
      }
      break;
    case kFadingIn:
      if (mTimer <= 0.0f)
        mState = kShown;
      else
        mTimer = std::max(0.0f, mTimer - dt);
      break;
    case kShown:
      // Keeps a full fade time ready: the changed-text branch below starts a fade-out without
      // setting the timer.
      mTimer = mInOutTime;
      break;
    case kFadingOut:
      if (mTimer <= 0.0f)
        mState = kHidden;
      else
        mTimer = std::max(0.0f, mTimer - dt);
      break;
    default:
      break;
  }
  // A fade-out ignores the pointer and runs to its end, even when the pointer returns to the same
  // text.
  if (mState != kWaiting && mState != kFadingIn && mState != kShown) return;
  if (mHoveredText.IsEmpty()) {
    if (mState == kWaiting) {
      mState = kHidden;
    } else if (mState == kFadingIn) {
      fade_out_from_fade_in();
    } else {
      mState = kFadingOut;
      mTimer = mInOutTime;
    }
  } else if (mHoveredText != mShownText) {
    if (mState == kFadingIn) {
      fade_out_from_fade_in();
    } else {
      // A text that was still waiting was never shown: its fade-out keeps the pace (the rest of
      // the wait) but draws nothing.
      mUnseen = mState == kWaiting;
      mState = kFadingOut;
    }
  }
}

float tooltip_manager::alpha() const {
  // Without a fade time a fade is over at once: fully in, or fully out.
  switch (mState) {
    case kFadingIn:
      return mInOutTime > 0.0f ? 1.0f - mTimer / mInOutTime : 1.0f;
    case kFadingOut:
      if (mUnseen) return 0.0f;
      return mInOutTime > 0.0f ? std::min(1.0f, mTimer / mInOutTime) : 0.0f;
    case kShown:
      return 1.0f;
    default:
      return 0.0f;
  }
}

void tooltip_manager::draw(float x, float y) {
  if (mState != kFadingIn && mState != kFadingOut && mState != kShown) return;
  if (mState == kFadingOut && mUnseen) return;
  const float a = mFadeAlpha ? alpha() : 1.0f;
  const float scale = 1.0f;
  int32_t px = 0;
  // In the right half the box goes left of the pointer with its text right-aligned, so the text
  // stays near the pointer on either side. On a 1024 wide screen, x = 300 with mDxRight = 20 gives
  // a centre of 576 and a box from 320 to 832.
  if (x > half_screen_width()) {
    mLastMarkup = str("<right>") + mShownText + "</right>";
    px = int32_t(x) - mDxLeft - int32_t(quarter_screen_width());
  } else {
    mLastMarkup = str("<left>") + mShownText + "</left>";
    px = int32_t(x) + mDxRight + int32_t(quarter_screen_width());
  }
  // py is the box's centre. With y = 500, mDy = 30 and a height of 41 it is 550; a lower edge at
  // 560 pulls it up to 560 - 21 = 539. Half the height is rounded up there so that an odd box
  // still ends above the line.
  int32_t py = int32_t(y) + mDy + mBoxHeight / 2;
  // Below the pointer unless that runs into what lies under the scene: then just above it.
  if (mLowerEdge > 0.0f) py = std::min(py, int32_t(mLowerEdge) - (mBoxHeight + 1) / 2);
  mLastX = float(px);
  mLastY = float(py);
  mText.set_text(mLastMarkup);
  // The shadow must be printed first, as the text is drawn over it, moved up and left by mShadow.
  mText.set_color(0);
  mText.set_scale(scale);
  mText.set_alpha(a);
  mText.print_at(float(px), float(py));
  mText.set_color(0xffffff);
  mText.print_at(float(px - mShadow), float(py - mShadow));
}

void tooltip_manager::hide() {
  // Drops the tooltip without a fade; if something is still hovered, the next update starts a new
  // wait.
  mState = kHidden;
  mUnseen = false;
  mShownText = str();
}

void tooltip_manager_entity::get_text(str* text) {
  // With no handler or nothing hovered the text is empty, which update takes as the pointer having
  // left.
  ent_2d* e = mHandler ? mHandler->get_hovered() : nullptr;
  *text = e ? e->get_tooltip() : str();
}

void tooltip_manager_entity::get_anchor(float* x, float* y) {
  ent_2d* e = mHandler ? mHandler->get_hovered() : nullptr;
  if (e) {
    e->get_pos(x, y);
  } else {
    *x = 0.0f;
    *y = 0.0f;
  }
}

void tooltip_manager_entity::load_settings(QM50::TScript* script) {
  tooltip_manager::load_settings(script);
  std::unique_ptr<QM50::TLuaTable> t(script ? script->GetGlobalTable("tooltip_settings") : nullptr);
  const str sound = t ? t->GetString("sound", str()) : str();
  // Without a sound name nothing is loaded and mSound stays as it was.
  if (sound.NotEmpty()) mSound.load(str("sounds/") + sound, false, 0);
}
