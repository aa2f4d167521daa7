/*
 * Stores bone animation as key lists per node and answers what pose a node has at a given time.
 * CreateFromMessage decodes the channels, has Validate check them, then constructs and registers
 * the animation, whose constructor indexes the channels by node id. Sample uses that index, turns
 * the time into a fractional key position through GetKeyRate and blends the two neighbouring keys,
 * with QuatSlerp for the rotation. SaveToMessage writes the channels back into a message.
 */
#include "core/models/skeletalanimation.h"

#include <algorithm>
#include <cmath>

#include "core/asset/assetmanager.h"
#include "core/base/debuglog.h"
#include "core/models/p3dmessages.h"

namespace QM50 {

const void* T3dAnimation::TypeTag() { return reinterpret_cast<const void*>(&T3dAnimation::TypeTag); }
const void* TSkeletalAnimation::TypeTag() { return reinterpret_cast<const void*>(&TSkeletalAnimation::TypeTag); }

bool T3dAnimation::IsKindOf(const void* classId) const {
  // TAnimation's answer already asks the source asset.
  return classId == TypeTag() || TAnimation::IsKindOf(classId);
}

TVec4 QuatSlerp(const TVec4& a, const TVec4& b, float t) {
  float c = Dot(a, b);
  c = c < -1.0f ? -1.0f : c > 1.0f ? 1.0f : c;
  // A negative dot product means b is more than a quarter turn away on the 4D sphere, so -b, the
  // same rotation, is used instead. For a dot of -0.5, theta is 60 degrees, and at t = 0.5 the
  // weights are 0.577 for a and -0.577 for b.
  const float sign = c < 0.0f ? -1.0f : 1.0f;
  const float m = std::fabs(c);
  // Close to parallel, s goes to 0 and the divisions by it lose their precision; 0.99 corresponds
  // to about 8 degrees.
  if (m < 0.99f) {
    const float theta = std::acos(m);
    const float s = std::sin(theta);
    return a * (std::sin((1.0f - t) * theta) / s) + b * (sign * std::sin(t * theta) / s);
  }
  TVec4 r = a * (1.0f - t) + b * (t * sign);
  r.Normalize();
  return r;
}

TSkeletalAnimation::TSkeletalAnimation(const str& name, const std::vector<TAnimationChannel>& channels, float duration)
    : T3dAnimation(name), mChannels(channels), mDuration(duration) {
  for (size_t i = 0; i < mChannels.size(); ++i) mChannelByNode.emplace(mChannels[i].nodeId, i);  // first one stays
  SetLoadState(kLoaded);
}

TSkeletalAnimation::~TSkeletalAnimation() = default;

bool TSkeletalAnimation::IsKindOf(const void* classId) const {
  return classId == TypeTag() || T3dAnimation::IsKindOf(classId);
}

// Channels with a single rotation key are constant and say nothing about the spacing of keys, so
// they are passed over.
int32_t TSkeletalAnimation::GetKeyCount() const {
  for (const TAnimationChannel& channel : mChannels)
    if (channel.rotations.size() >= 2) return int32_t(channel.rotations.size());
  return 0;
}

// The divisor spans the whole duration, not the gap up to the last key: 30 keys over 2 seconds
// give 15 per second, which puts key 29 at 1.93 s and holds it until the end. A duration of 0
// gives infinity or NaN, which Sample has to catch.
float TSkeletalAnimation::GetKeyRate() const { return float(GetKeyCount()) / mDuration; }

bool TSkeletalAnimation::Sample(const str& nodeId, float time, TVec4& rotation, TVec3& translation,
                                TVec3& scale) const {
  const auto found = mChannelByNode.find(nodeId);
  if (found == mChannelByNode.end()) return false;
  const TAnimationChannel& channel = mChannels[found->second];
  // Keys usable in all three lists.
  const size_t n = std::min({channel.rotations.size(), channel.translations.size(), channel.scales.size()});
  if (n == 0) return false;
  // A time of NaN fails this comparison and becomes the duration; should that be NaN too, the next
  // line turns it into 0.
  float t = time < mDuration ? time : mDuration;
  t = t > 0.0f ? t : 0.0f;
  if (n == 1) {
    rotation = channel.rotations[0];
    translation = channel.translations[0];
    scale = channel.scales[0];
    return true;
  }
  // With 30 keys over 2 seconds, time 0.5 gives f = 7.5, halfway between keys 7 and 8. Time 2.0
  // gives 30, which is clamped to 29, so k0 equals k1 and the last key is returned unblended. A
  // channel with fewer keys than the rate was computed from holds its own last key in the same
  // way.
  const float f = GetKeyRate() * t;
  // A rate that is not a finite positive number (a duration of 0) holds the first key.
  const float last = float(n - 1);
  const float clamped = std::isfinite(f) ? std::clamp(f, 0.0f, last) : 0.0f;
  const size_t k0 = size_t(clamped);
  const size_t k1 = std::min(k0 + 1, n - 1);
  if (k0 == k1) {
    rotation = channel.rotations[k0];
    translation = channel.translations[k0];
    scale = channel.scales[k0];
    return true;
  }
  const float frac = clamped - float(k0);
  rotation = QuatSlerp(channel.rotations[k0], channel.rotations[k1], frac);
  translation = channel.translations[k1] * frac + channel.translations[k0] * (1.0f - frac);
  scale = channel.scales[k1] * frac + channel.scales[k0] * (1.0f - frac);
  return true;
}

bool TSkeletalAnimation::Validate(const std::vector<TAnimationChannel>& channels, float duration, str* reason) {
  for (size_t i = 0; i < channels.size(); ++i) {
    const TAnimationChannel& c = channels[i];
    if (c.translations.size() < c.rotations.size() || c.scales.size() < c.rotations.size()) {
      if (reason)
        *reason = str::Format("channel %d (%s) has %d rotation, %d translation and %d scale keys", int(i), c.nodeId,
                              int(c.rotations.size()), int(c.translations.size()), int(c.scales.size()));
      return false;
    }
    // One key needs no rate, so a channel with fewer than two accepts any duration. Testing for
    // the good range and negating it refuses NaN as well.
    if (c.rotations.size() >= 2 && !(duration > 0.0f && std::isfinite(duration))) {
      if (reason)
        *reason = str::Format("channel %d (%s) has %d keys, but the duration is %s", int(i), c.nodeId,
                              int(c.rotations.size()), str::Printf("%g", double(duration)));
      return false;
    }
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// Messages.

void TAnimationChannel::FromMessage(TAnimationChannel& channel,
                                    const QmProtoBuf::SkeletalAnimation_AnimationChannel& message) {
  channel.nodeId = str(message.node_id().data(), int(message.node_id().size()));
  // Each list gets its full size and its own storage first, so the element writes below find an
  // unshared array and trigger no copy.
  channel.rotations.assign(size_t(message.rotations_size()), TVec4());
  channel.translations.assign(size_t(message.translations_size()), TVec3());
  channel.scales.assign(size_t(message.scales_size()), TVec3());
  for (int i = 0; i < message.rotations_size(); ++i) Vec4FromMessage(message.rotations(i).xyzw(), channel.rotations[size_t(i)]);
  for (int i = 0; i < message.translations_size(); ++i)
    Vec3FromMessage(message.translations(i), channel.translations[size_t(i)]);
  for (int i = 0; i < message.scales_size(); ++i) Vec3FromMessage(message.scales(i), channel.scales[size_t(i)]);
}

void TAnimationChannel::ToMessage(const TAnimationChannel& channel,
                                  QmProtoBuf::SkeletalAnimation_AnimationChannel* message) {
  message->set_node_id(channel.nodeId.c_str(), size_t(channel.nodeId.ByteLength()));
  // Only keys present in all three lists are written: 5 rotations, 5 translations and 7 scales are
  // saved as 5 of each.
  const size_t n = std::min({channel.rotations.size(), channel.translations.size(), channel.scales.size()});
  for (size_t i = 0; i < n; ++i) {
    Vec4ToMessage(channel.rotations[i], message->add_rotations()->mutable_xyzw());
    Vec3ToMessage(channel.translations[i], message->add_translations());
    Vec3ToMessage(channel.scales[i], message->add_scales());
  }
}

std::shared_ptr<TSkeletalAnimation> TSkeletalAnimation::CreateFromMessage(const str& fileName,
                                                                          const QmProtoBuf::SkeletalAnimation& message) {
  const str name(message.name().data(), int(message.name().size()));
  std::vector<TAnimationChannel> channels(size_t(message.channels_size()));
  for (int i = 0; i < message.channels_size(); ++i) TAnimationChannel::FromMessage(channels[size_t(i)], message.channels(i));
  const float duration = message.duration();
  str reason;
  // The check comes before construction and registration, so a refused animation never reaches the
  // asset manager.
  if (!Validate(channels, duration, &reason)) {
    DebugLog(str::Format("TSkeletalAnimation : animation %s refused: %s", name, reason));
    return nullptr;
  }
  auto animation = std::make_shared<TSkeletalAnimation>(name, channels, duration);
  // Without a manager the animation is still returned, just not findable by name.
  if (TAssetManager* manager = TAssetManager::Get())
    manager->Register(fileName + "<" + name + ">", animation, false);
  return animation;
}

void TSkeletalAnimation::SaveToMessage(QmProtoBuf::SkeletalAnimation* message) const {
  message->set_name(GetName().c_str(), size_t(GetName().ByteLength()));
  message->set_duration(mDuration);
  for (const TAnimationChannel& channel : mChannels) TAnimationChannel::ToMessage(channel, message->add_channels());
}

}  // namespace QM50
