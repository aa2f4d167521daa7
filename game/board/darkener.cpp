/*
 * Draws a dimming picture and fades its alpha in and out by a clock. show and hide set the
 * direction of the fade and restart the clock; update_and_draw then moves it on through advance
 * and prints the selected texture. Pictures read from files are loaded for a show and dropped once
 * the darkener is hidden, both through hold_pictures.
 */
#include "board/darkener.h"

#include "base/game_frame_time.h"
#include "entities/ent_texture.h"

namespace {
const struct {
  const char* file;
  float scale;
} kTextures[] = {{"misc/story/story_hole.png", 2.5f}, {"misc/story/story_plain.png", 2.0f}};
}  // namespace

darkener::darkener() = default;
darkener::~darkener() = default;

void darkener::load_textures() {
  for (const auto& row : kTextures) {
    auto texture = std::make_unique<ent_texture>();
    texture->set_scale(row.scale);
    mTextures.push_back(std::move(texture));
    mFiles.push_back(row.file);
  }
  // The pictures are read at the first show (now when shown already): most boards never dim
  // their story.
  mHolding = false;
  hold_pictures(mShown);
  select_texture(1);
}

void darkener::hold_pictures(bool hold) {
  if (hold == mHolding) return;
  mHolding = hold;
  for (size_t i = 0; i < mTextures.size() && i < mFiles.size(); ++i) {
    // A null file marks a texture from add_texture, whose picture could not be read again from
    // here.
    if (!mFiles[i]) continue;
    if (hold) {
      mTextures[i]->load(mFiles[i]);
    } else {
      mTextures[i]->set_texture(nullptr);
    }
  }
}

void darkener::rest_pictures(bool rest) { hold_pictures(mShown && !rest); }

void darkener::add_texture(std::unique_ptr<ent_texture> texture) {
  mTextures.push_back(std::move(texture));
  mFiles.push_back(nullptr);
  if (!mSelected) select_texture(0);
}

void darkener::select_texture(int n) {
  if (n >= 0 && size_t(n) < mTextures.size()) mSelected = mTextures[size_t(n)].get();
}

void darkener::delete_textures() {
  // mSelected does not own its texture, so it must not outlive the list.
  mSelected = nullptr;
  mTextures.clear();
  mFiles.clear();
  mHolding = false;
}

void darkener::show(float x, float y) {
  mX = x;
  mY = y;
  mShown = true;
  hold_pictures(true);
  // A pending alpha is taken once; -1 then means none is waiting, and mAlpha stays for later
  // shows.
  if (mPendingAlpha >= 0.0f && mPendingAlpha <= 1.0f) {
    mAlpha = mPendingAlpha;
    mPendingAlpha = -1.0f;
  }
  if (mAnimated) {
    mFadingIn = true;
    mFadingOut = false;
    mClock = 0.0f;
  }
}

void darkener::hide() {
  if (mAnimated) {
    // mShown stays true so that the fade is still drawn; advance clears it at the end.
    mFadingOut = true;
    mFadingIn = false;
    mClock = 0.0f;
  } else {
    mShown = false;
    hold_pictures(false);
  }
}

void darkener::set_alpha(float a) { mPendingAlpha = a >= 0.0f && a <= 1.0f ? a : 0.9f; }

void darkener::set_fade_time(float t) { mFadeTime = t >= 0.0f ? t : 0.5f; }

float darkener::advance(float dt) {
  mClock += dt;
  if (!mShown) return 0.0f;
  float drawn = mAlpha;
  // A fade time of 0 ends the fade at once instead of dividing by it.
  if (mFadingIn && mAnimated) {
    if (mClock >= mFadeTime) {
      mFadingIn = false;
      mClock = 0.0f;
    } else {
      // With mAlpha 0.9 and a fade time of 0.5, a clock of 0.25 draws 0.45.
      drawn = mAlpha * mClock / mFadeTime;
    }
  } else if (mFadingOut && mAnimated) {
    if (mClock >= mFadeTime) {
      mFadingOut = false;
      mShown = false;
      mClock = 0.0f;
      drawn = 0.0f;
      hold_pictures(false);
    } else {
      drawn = mAlpha - mAlpha * mClock / mFadeTime;
    }
  }
  return drawn;
}

void darkener::update_and_draw(float /*x*/, float /*y*/) {
  // Read before advance, which may clear mShown: the frame that ends a fade-out still reaches
  // print, at alpha 0.
  const bool was_shown = mShown;
  const float drawn = advance(game_frame_time());
  if (!was_shown || !mSelected) return;
  mSelected->set_alpha(drawn);
  mSelected->set_color(mColour & 0xFFFFFF);
  mSelected->set_pos(mX, mY);
  mSelected->print();
}
