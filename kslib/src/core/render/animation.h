#pragma once

#include <cstdint>
#include <memory>

#include "core/asset/asset.h"
#include "core/base/kslist.h"
#include "core/base/str.h"

namespace QmProtoBuf {
class SkeletalAnimation;
}  // namespace QmProtoBuf

namespace QM50 {

class TAnimatedTexture;
struct T2dKeyFrame;

// Base of the SDK's animations. An animation is never loaded as an asset by itself.
class TAnimation : public TAsset {
 public:
  static const void* TypeTag();

  explicit TAnimation(const str& name) : mName(name) {}
  ~TAnimation() override;

  const char* GetClassName() const override { return "TAnimation"; }
  // Also true for what the animation's source asset is.
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override;
  void Release() override {}
  void Restore() override {}
  bool Load() override { return false; }

  // The asset this animation stands for; none for 2D animations.
  virtual std::shared_ptr<TAsset> GetSourceAsset() const { return nullptr; }
  // Length in seconds.
  virtual float GetDuration() const = 0;
  // Writes the animation into a 3D scene file message; only 3D animations have one.
  virtual void SaveToMessage(QmProtoBuf::SkeletalAnimation* /*message*/) const {}

  const str& GetName() const { return mName; }

 private:
  str mName;
};

// The 2D animations: timelines over the frames of an animated texture.
class T2dAnimation : public TAnimation {
 public:
  static const void* TypeTag();

  using TAnimation::TAnimation;

  const char* GetClassName() const override { return "T2dAnimation"; }
  bool IsKindOf(const void* classId) const override {
    return classId == TypeTag() || TAnimation::IsKindOf(classId);
  }
  bool IsA(const void* classId) const override { return IsKindOf(classId); }

  virtual TKsVectorList<T2dKeyFrame>& GetKeyFrames() = 0;
  // Index of the first key frame of the name, -1 when none.
  virtual int32_t FindKeyFrame(const str& name) const = 0;
  virtual int32_t GetDefaultFrameTime() const = 0;
  virtual void SetDefaultFrameTime(int32_t milliseconds) = 0;
  virtual std::shared_ptr<TAnimatedTexture> GetTexture() const = 0;
};

}  // namespace QM50
