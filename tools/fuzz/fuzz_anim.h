#pragma once

// Loads one animation file (".xml" or ".anm") through the animated texture's own reader and
// walks what it read: frames, anchors, timelines and their key frames.

#include <memory>

#include "core/render/animatedtexture.h"
#include "core/render/keyframedanimation.h"
#include "fuzz_support.h"

namespace fuzz {

inline void LoadAnimation(const char* name, const uint8_t* data, size_t size) {
  using namespace QM50;
  if (size > kMaxInput) return;
  TInputFile input(name, data, size);
  // "proxyload": no load is queued; the file alone is read, no image.
  std::shared_ptr<TAnimatedTexture> texture = TAnimatedTexture::Create(str(name) + "?proxyload", false);
  if (!texture || !texture->LoadFile(str(), str())) return;
  texture->SetLoadState(TAsset::kLoaded);
  const int32_t frames = texture->GetFrameCount();
  for (int32_t i = -1; i <= frames && i < 256; ++i) {
    texture->SetFrame(i);
    (void)texture->GetFrameRect(i);
    (void)texture->GetFrameRegPoint(i);
    (void)texture->GetWidth();
    (void)texture->GetHeight();
  }
  const TAnimatedTextureData& read = texture->GetFrameData();
  for (const auto& [timelineName, timeline] : read.timelines) {
    (void)timeline->GetDuration();
    (void)timeline->FindKeyFrame(str("end"));
    TKsVectorList<T2dKeyFrame>& keys = timeline->GetKeyFrames();
    for (auto it = keys.Begin(); !it.Equals(keys.End()); it.Next()) {
      (void)timeline->KeyFrameTime(*it.Get(), -2);
    }
    timeline->SetDefaultFrameTime(33);
  }
}

}  // namespace fuzz
