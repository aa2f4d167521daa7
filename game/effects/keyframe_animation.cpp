/*
 * Plays a set of sprites described in Lua against one clock. load builds the sprites and takes the
 * latest show end as the duration; each update moves the clock and hands the time and the shared
 * offset to the sprites, which sample their tracks and draw themselves. Because load zeroes the
 * offset and turns looping off, set both after it.
 */
#include "effects/keyframe_animation.h"

#include <algorithm>
#include <cmath>

#include "base/checked_number.h"
#include "base/game_frame_time.h"
#include "core/script/luatable.h"

namespace {

// The renderer's blend modes run from normal (0) to normal with added alpha (6).
constexpr int32_t kMaxBlendMode = 6;

}  // namespace

using namespace QM50;

const char* const keyframe_sprite::kTrackNames[kTrackCount] = {"x", "y", "sx", "sy", "r", "rn", "a"};

keyframe_sprite::keyframe_sprite() {
  for (int i = 0; i < kTrackCount; ++i) {
    // Index 5 is "rn", whose key values are turns per key interval; the other tracks blend
    // linearly.
    if (i == 5)
      mTracks[i] = std::make_unique<sp_int_spin>();
    else
      mTracks[i] = std::make_unique<sp_int_linear>();
  }
}

keyframe_sprite::~keyframe_sprite() = default;

void keyframe_sprite::load(const TLuaTable& table) {
  const str gfx = table.GetString("gfx", str());
  if (gfx.NotEmpty()) ent_texture::load(gfx);
  set_blend_mode(checked_int(table.GetNumber("blend", 0.0), 0, kMaxBlendMode, "keyframe animation: blend"));
  if (std::unique_ptr<TLuaTable> show{table.GetTable("show")}) {
    // Lua lists count from 1, and the first missing element ends the list.
    for (int n = 1;; ++n) {
      std::unique_ptr<TLuaTable> range(show->GetTableAt(n));
      if (!range) break;
      const float start = float(range->GetNumberAt(1, 0.0)), end = float(range->GetNumberAt(2, 0.0));
      mShow.emplace_back(start, end);
      mShowEnd = std::max(mShowEnd, end);
    }
  }
  if (std::unique_ptr<TLuaTable> params{table.GetTable("params")}) {
    for (int n = 1;; ++n) {
      std::unique_ptr<TLuaTable> k(params->GetTableAt(n));
      if (!k) break;
      const float t = float(k->GetNumber("t", 0.0));
      for (int i = 0; i < kTrackCount; ++i) {
        // Only the tracks the key names get a key.
        bool present = false;
        {
          TLuaStackGuard guard(k->GetState());
          present = k->PushField(kTrackNames[i]);
        }
        // A default key of 0 would bend the curve: with x keys 10 at t = 0 and 20 at t = 2, a key
        // at t = 1 naming only "a" must leave x at 15.
        if (present) mTracks[i]->add_key(t, float(k->GetNumber(kTrackNames[i], 0.0)));
      }
    }
  }
}

void keyframe_sprite::apply(float ox, float oy, float t) {
  mVisible = !mShow.empty() && mShow.front().first <= t && t <= mShow.front().second;
  if (!mVisible) return;
  float v[kTrackCount];
  // A track without keys yields 0, so a sprite needs "sx", "sy" and "a" keys to get a non-zero
  // scale and alpha.
  for (int i = 0; i < kTrackCount; ++i) v[i] = mTracks[i]->value(t);
  // The base angle and the spin add up; fmod keeps the sign, so -7 becomes about -0.717.
  const float rotation = std::fmod(v[4] + v[5], 6.2831855f);
  set_pos(v[0] + ox, v[1] + oy);
  set_scale_xy(v[2], v[3]);
  set_rotation(rotation);
  set_alpha(v[6]);
  print();
}

keyframe_animation::keyframe_animation() = default;
keyframe_animation::~keyframe_animation() = default;

void keyframe_animation::load(const TLuaTable& array) {
  for (int n = 1;; ++n) {
    std::unique_ptr<TLuaTable> element(array.GetTableAt(n));
    if (!element) break;
    auto sprite = std::make_unique<keyframe_sprite>();
    sprite->load(*element);
    mDuration = std::max(mDuration, sprite->mShowEnd);
    mSprites.push_back(std::move(sprite));
  }
  mOffsetX = mOffsetY = 0.0f;
  mLooping = false;
  rewind();
}

void keyframe_animation::rewind() {
  mTime = 0.0f;
  mFinished = false;
}

void keyframe_animation::update() {
  mTime += game_frame_time();
  // Subtracting keeps the overshoot: with a duration of 2, a clock of 2.1 goes on at 0.1.
  if (mLooping && mDuration < mTime) mTime -= mDuration;
  if (mTime <= mDuration)
    apply(mTime);
  else
    mFinished = true;
}

void keyframe_animation::apply(float t) {
  for (auto& s : mSprites) s->apply(mOffsetX, mOffsetY, t);
}

void keyframe_animation::clear() { mSprites.clear(); }
