/*
 * Shows a description text over a background for a time that grows with the text's length, then
 * fades both out. init reads the timings, alphas and font from Lua globals and builds the
 * entities, so it must run before a text can appear. set_text starts the kShown state, and update
 * counts down from there to kFadingOut and kHidden, printing both entities on the way.
 */
#include "board/description_box.h"

#include "base/game_script.h"
#include "core/script/script.h"
#include "entities/ent_2d.h"
#include "entities/ent_handler.h"
#include "entities/ent_text.h"
#include "entities/ent_texture.h"

using QM50::str;

namespace {
float setting(const char* name) {
  QM50::TScript* script = game_script();
  return script ? float(script->GetGlobalNumber(name)) : 0.0f;
}
str setting_text(const char* name) {
  QM50::TScript* script = game_script();
  return script ? script->GetGlobalString(name) : str();
}
}  // namespace

description_box::description_box() = default;
description_box::~description_box() {
  if (mHandler && mLayer >= 0) mHandler->remove_layer(mLayer);
}

void description_box::init(float x, float y, int32_t width, int32_t height, ent_handler* handler) {
  mState = kHidden;
  mTimeLeft = 0.0f;
  mTimePerCharacter = setting("desc_active_time");
  mFadeTime = setting("desc_fade_time");
  mFirstFadeTime = setting("desc_first_fade_time");
  mFullAlpha = setting("desc_alpha");
  mRestingAlpha = setting("desc_hide_alpha");
  mText = std::make_unique<ent_text>();
  text_params p;
  p.width = width;
  p.height = height;
  p.flags = 5;
  p.font = setting_text("desc_text_font");
  p.size = int32_t(setting("desc_text_size"));
  p.colour = 0xFFFFFF;
  mText->set_params(p);
  mText->set_pos(x, y);
  mBackground = std::make_unique<ent_texture>();
  const str background = setting_text("desc_background");
  if (background.NotEmpty()) mBackground->load(background);
  mBackground->set_pos(x, y);
  mArea = std::make_unique<ent_2d>();
  mArea->set_size(width, height);
  mArea->set_pos(x, y);
  // One layer for the box, holding its current area.
  if (handler) {
    if (handler != mHandler) {
      if (mHandler && mLayer >= 0) mHandler->remove_layer(mLayer);
      mHandler = handler;
      mLayer = handler->add_layer(nullptr);
    } else {
      // A second init with the same handler keeps the layer and swaps only its area.
      handler->clear_layer(mLayer);
    }
    handler->add(mLayer, mArea.get());
  }
}

void description_box::set_text(const str& text) {
  if (text.IsEmpty()) return;
  if (mText) mText->set_text(text);
  mState = kShown;
  // At 0.05 per character a text of 40 characters gets 2.0; a new text restarts the count.
  mTimeLeft = float(text.Length()) * mTimePerCharacter;
  mFirstFadeLeft = mFirstFadeTime;
}

void description_box::reset() {
  mState = kHidden;
  mTimeLeft = 0.0f;
}

float description_box::background_alpha() const { return mBackground ? mBackground->get_alpha() : 0.0f; }
float description_box::text_alpha() const { return mText ? mText->get_alpha() : 0.0f; }

void description_box::update(float dt) {
  if (mState == kHidden || !mText || !mBackground) return;
  if (mState == kShown) {
    mFirstFadeLeft = mFirstFadeLeft - dt > 0.0f ? mFirstFadeLeft - dt : 0.0f;
    // Without a first fade time the background rests at once.
    const float share = mFirstFadeTime > 0.0f ? mFirstFadeLeft / mFirstFadeTime : 0.0f;
    // share falls from 1 to 0: with full alpha 0.8, resting alpha 0.4 and half the first fade
    // left, the result is 0.6.
    mBackground->set_alpha(mRestingAlpha + (mFullAlpha - mRestingAlpha) * share);
    mText->set_alpha(1.0f);
    mTimeLeft -= dt;
    if (mTimeLeft <= 0.0f) {
      mState = kFadingOut;
      // The fade starts at the next update; this frame still prints the text at full alpha.
      mTimeLeft = mFadeTime;
    }
    mBackground->print();
    mText->print();
    return;
  }
  const float f = mFadeTime > 0.0f ? mTimeLeft / mFadeTime : 0.0f;
  mBackground->set_alpha(mRestingAlpha * f);
  mText->set_alpha(f);
  mTimeLeft -= dt;
  // Hides the box from the next update on; this last frame is still printed, with the alphas
  // worked out before the countdown.
  if (mTimeLeft <= 0.0f) reset();
  mBackground->print();
  mText->print();
}
