#pragma once

// A small scripted show of sprites on one clock: each sprite is a texture entity with a
// visibility range and seven key tracks ("x", "y", "sx", "sy", "r", "rn" spin, "a"), described
// in Lua. update advances the clock by the game frame time and draws.

#include <memory>
#include <utility>
#include <vector>

#include "effects/sp_interpolator.h"
#include "entities/ent_texture.h"

namespace QM50 {
class TLuaTable;
}

class keyframe_sprite : public ent_texture {
 public:
  static constexpr int kTrackCount = 7;
  // Track names in their fixed order.
  static const char* const kTrackNames[kTrackCount];

  keyframe_sprite();
  ~keyframe_sprite() override;

  // Reads "gfx", "blend", "show" and "params" from one sprite table.
  void load(const QM50::TLuaTable& table);
  // Visible when t is inside the first show range; then the tracks place it and it prints.
  void apply(float ox, float oy, float t);

  std::vector<std::pair<float, float>> mShow;
  std::unique_ptr<sp_interpolator> mTracks[kTrackCount];
  bool mVisible = false;
  float mShowEnd = 0.0f;
};

class keyframe_animation {
 public:
  keyframe_animation();
  ~keyframe_animation();
  keyframe_animation(const keyframe_animation&) = delete;
  keyframe_animation& operator=(const keyframe_animation&) = delete;

  // One sprite per element 1, 2, ...; duration = the latest show end; then rewinds.
  void load(const QM50::TLuaTable& array);
  void rewind();
  void set_offset(float x, float y) {
    mOffsetX = x;
    mOffsetY = y;
  }
  // One frame: advances the clock, wraps once when looping, applies (and draws) or finishes.
  void update();
  void apply(float t);
  void clear();

  std::vector<std::unique_ptr<keyframe_sprite>> mSprites;
  float mTime = 0.0f;
  float mDuration = 0.0f;
  float mOffsetX = 0.0f, mOffsetY = 0.0f;
  bool mFinished = false;
  bool mLooping = false;
};
