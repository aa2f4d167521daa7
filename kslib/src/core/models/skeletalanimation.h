#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "core/base/vec.h"
#include "core/render/animation.h"

namespace QmProtoBuf {
class SkeletalAnimation;
class SkeletalAnimation_AnimationChannel;
}  // namespace QmProtoBuf

namespace QM50 {

// The animations that move the bones of a skeleton: sampled per node id and time.
class T3dAnimation : public TAnimation {
 public:
  static const void* TypeTag();

  using TAnimation::TAnimation;

  bool IsKindOf(const void* classId) const override;
  // The pose of the node at the time; false, the outputs untouched, when the animation does
  // not move the node.
  virtual bool Sample(const str& nodeId, float time, TVec4& rotation, TVec3& translation, TVec3& scale) const = 0;
  virtual float GetKeyRate() const = 0;
};

// A list of keys that channels built from one source share: copies share the items, and a
// list is copied only when one holder changes it. A list may hold only the first items of a
// shared array (channels of fewer keys over one source), which holders never read past.
template <typename T>
class TSharedKeys {
 public:
  TSharedKeys() = default;
  TSharedKeys(std::initializer_list<T> items) : mItems(std::make_shared<std::vector<T>>(items)), mCount(items.size()) {}
  explicit TSharedKeys(std::shared_ptr<std::vector<T>> items)
      : mItems(std::move(items)), mCount(mItems ? mItems->size() : 0) {}
  // The first count items of the array (count at most its size).
  TSharedKeys(std::shared_ptr<std::vector<T>> items, size_t count) : mItems(std::move(items)), mCount(count) {}
  TSharedKeys& operator=(std::initializer_list<T> items) {
    mItems = std::make_shared<std::vector<T>>(items);
    mCount = items.size();
    return *this;
  }

  size_t size() const { return mItems ? mCount : 0; }
  bool empty() const { return size() == 0; }
  const T& operator[](size_t i) const { return (*mItems)[i]; }
  T& operator[](size_t i) { return Own()[i]; }
  const T* begin() const { return mItems ? mItems->data() : nullptr; }
  const T* end() const { return mItems ? mItems->data() + mCount : nullptr; }
  void push_back(const T& item) {
    Own().push_back(item);
    mCount = mItems->size();
  }
  void resize(size_t n) {
    Own().resize(n);
    mCount = n;
  }
  void assign(size_t n, const T& item) {
    Own().assign(n, item);
    mCount = n;
  }
  // True when both hold the same items (not copies of them).
  bool SharesWith(const TSharedKeys& other) const { return mItems && mItems == other.mItems; }

 private:
  // The items, this holder's alone and exactly its own count of them.
  std::vector<T>& Own() {
    if (!mItems) {
      mItems = std::make_shared<std::vector<T>>();
      mCount = 0;
    } else if (mItems.use_count() > 1 || mItems->size() != mCount) {
      mItems = std::make_shared<std::vector<T>>(mItems->begin(), mItems->begin() + std::ptrdiff_t(mCount));
    }
    return *mItems;
  }
  std::shared_ptr<std::vector<T>> mItems;
  size_t mCount = 0;
};

// The keys of one animated bone; key i of the three lists belongs to the same instant.
struct TAnimationChannel {
  str nodeId;
  TSharedKeys<TVec4> rotations;
  TSharedKeys<TVec3> translations;
  TSharedKeys<TVec3> scales;

  static void FromMessage(TAnimationChannel& channel, const QmProtoBuf::SkeletalAnimation_AnimationChannel& message);
  static void ToMessage(const TAnimationChannel& channel, QmProtoBuf::SkeletalAnimation_AnimationChannel* message);
};

// Spherical interpolation along the shorter arc; near-parallel quaternions are interpolated
// linearly and normalised.
TVec4 QuatSlerp(const TVec4& a, const TVec4& b, float t);

// One channel per animated node, keys spaced evenly over the duration: key k lies at k / rate
// seconds, the rate being the key count of the first channel with two keys or more over the
// duration.
class TSkeletalAnimation : public T3dAnimation {
 public:
  static const void* TypeTag();

  // Load state loaded. Channels whose translation or scale list is shorter than the rotation
  // list are sampled only up to the shortest list; builders refuse them first (Validate).
  TSkeletalAnimation(const str& name, const std::vector<TAnimationChannel>& channels, float duration);
  ~TSkeletalAnimation() override;

  // Builds the animation and registers it under fileName + "<" + name + ">". Null, with a log
  // line, when the message fails Validate.
  static std::shared_ptr<TSkeletalAnimation> CreateFromMessage(const str& fileName,
                                                               const QmProtoBuf::SkeletalAnimation& message);
  // True when every channel has as many translation and scale keys as rotation keys or more,
  // and, when a channel has two keys or more, the duration is above 0; else false with the
  // reason.
  static bool Validate(const std::vector<TAnimationChannel>& channels, float duration, str* reason);

  const char* GetClassName() const override { return "TSkeletalAnimation"; }
  bool IsKindOf(const void* classId) const override;
  bool IsA(const void* classId) const override { return IsKindOf(classId); }
  bool Load() override { return GetLoadState() == kLoaded; }
  float GetDuration() const override { return mDuration; }
  void SaveToMessage(QmProtoBuf::SkeletalAnimation* message) const override;
  bool Sample(const str& nodeId, float time, TVec4& rotation, TVec3& translation, TVec3& scale) const override;
  float GetKeyRate() const override;

  int32_t GetKeyCount() const;
  const std::vector<TAnimationChannel>& GetChannels() const { return mChannels; }

 private:
  std::vector<TAnimationChannel> mChannels;
  float mDuration;
  // The first channel of every node id, so sampling needs no walk over the channels.
  std::map<str, size_t> mChannelByNode;
};

}  // namespace QM50
