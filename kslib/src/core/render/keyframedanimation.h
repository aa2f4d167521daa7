#pragma once

#include <cstdint>
#include <memory>

#include "core/render/animation.h"

class TiXmlElement;

namespace QM50 {

// One key frame of a timeline.
struct T2dKeyFrame {
  enum Type : int32_t { kShowFrame = 0, kJump = 1, kSwitchTimeline = 2, kLua = 3, kNoFrame = 4, kComment = 5 };
  // Milliseconds it lasts: -1 pause (counts as 0), -2 the timeline's default frame time.
  int32_t time = -1;
  int32_t frame = 0;  // 0-based
  int32_t type = kNoFrame;
  str name;
  // Jump target ("<index>;<name>"), timeline name, Lua text or comment, per type.
  str argument;
};

// A named timeline of key frames over the frames of an animated texture.
class TKeyFramedAnimation : public T2dAnimation {
 public:
  static const void* TypeTag();

  TKeyFramedAnimation(const str& name, int32_t defaultFrameTime);
  ~TKeyFramedAnimation() override;

  // Reads a "timeline" element; jumps resolved and the duration computed.
  static std::shared_ptr<TKeyFramedAnimation> FromTimelineXml(const TiXmlElement* timeline);

  const char* GetClassName() const override { return "TKeyFramedAnimation"; }
  bool IsKindOf(const void* classId) const override {
    return classId == TypeTag() || T2dAnimation::IsKindOf(classId);
  }
  bool IsA(const void* classId) const override { return IsKindOf(classId); }

  float GetDuration() const override { return mDuration; }
  TKsVectorList<T2dKeyFrame>& GetKeyFrames() override { return mKeyFrames; }
  int32_t FindKeyFrame(const str& name) const override;
  int32_t GetDefaultFrameTime() const override { return mDefaultFrameTime; }
  // Stores the time and recomputes the duration.
  void SetDefaultFrameTime(int32_t milliseconds) override;
  std::shared_ptr<TAnimatedTexture> GetTexture() const override { return mTexture.lock(); }
  void SetTexture(const std::weak_ptr<TAnimatedTexture>& texture) { mTexture = texture; }

  // Milliseconds a key frame lasts: 0 for jumps, switches and Lua texts; the fallback (or
  // the default frame time) for -2.
  int32_t KeyFrameTime(const T2dKeyFrame& frame, int32_t fallback) const;
  // Sum of the shown frames' times, in seconds.
  void ComputeDuration();
  // Named jump targets become "<index>;<name>"; unknown names point to key frame 0.
  void ResolveJumps();

 private:
  TKsVectorList<T2dKeyFrame> mKeyFrames;
  float mDuration = 0.0f;
  int32_t mDefaultFrameTime;
  std::weak_ptr<TAnimatedTexture> mTexture;
};

}  // namespace QM50
