/*
 * Keeps a running estimate of texture memory without holding on to any texture. Touch finds the
 * surface texture behind what was drawn, then moves its entry to the end of mUsage or adds one.
 * mIndex points into mUsage and mResidentBytes is the sum of its entries, so all three must change
 * together. BeginFrame has to run before each frame's touches, as it reads the capacity and zeroes
 * the frame count.
 */
#include "core/render/texturetracker.h"

#include <climits>
#include <cstdlib>

#include "core/render/animatedtexture.h"
#include "core/render/proxytexture.h"
#include "core/file/settings.h"
#include "core/render/surfacetexture.h"

namespace QM50 {

TTextureTracker* TTextureTracker::Instance() {
  // Kept to the very end of the process, whatever else is torn down at exit.
  static TTextureTracker* const tracker = new TTextureTracker;
  return tracker;
}

TTextureTracker::~TTextureTracker() = default;

void TTextureTracker::BeginFrame() {
  // Text without a number reads as 0; any texture with a size is then dropped as soon as it is
  // added and counts again at its next touch.
  const int32_t capacity = int32_t(std::atoi(TSettings::Get(str("virtualvram"), str()).c_str()));
  if (capacity != mCapacity) {
    mCapacity = capacity;
    Reset();
  }
  mFrameBytes = 0;
}

std::shared_ptr<TTexture> TTextureTracker::TrackedTexture(const std::shared_ptr<TTexture>& given) {
  std::shared_ptr<TTexture> texture = given;
  // An animation stands for the frame it shows.
  if (std::shared_ptr<TAnimatedTexture> animated = AssetCast<TAnimatedTexture>(texture)) {
    texture = animated->GetCurrentFrameTexture();
  }
  if (!texture) return nullptr;
  if (TSurfaceTexture::CastFrom(texture)) return texture;
  if (std::shared_ptr<TProxyTexture> proxy = AssetCast<TProxyTexture>(texture)) {
    return TSurfaceTexture::CastFrom(proxy->GetTarget()) ? proxy->GetTarget() : nullptr;
  }
  return nullptr;
}

int32_t TTextureTracker::TextureBytes(const std::shared_ptr<TTexture>& texture) {
  if (!TSurfaceTexture::CastFrom(texture)) return 0;
  int32_t width = 0;
  int32_t height = 0;
  texture->GetSurfaceSize(&width, &height);
  // Computed in 64 bits and capped: 32768 by 32768 would need 4294967296 bytes and is counted as
  // 2147483647.
  return int32_t(int64_t(width) * height * 4 > INT32_MAX ? INT32_MAX : int64_t(width) * height * 4);
}

void TTextureTracker::Touch(const std::shared_ptr<TTexture>& texture) {
  const std::shared_ptr<TTexture> tracked = TrackedTexture(texture);
  if (!tracked) return;
  const std::weak_ptr<TTexture> key = tracked;
  auto found = mIndex.find(key);
  if (found != mIndex.end()) {
    // Splicing moves the node without invalidating iterators, so mIndex needs no update.
    if (std::next(found->second) != mUsage.end()) mUsage.splice(mUsage.end(), mUsage, found->second);
  } else {
    const int32_t bytes = TextureBytes(tracked);
    mUsage.push_back(TEntry{key, bytes});
    mIndex.emplace(key, std::prev(mUsage.end()));
    mResidentBytes += bytes;
    mFrameBytes += bytes;
  }
  // With capacity 100, adding 50 to a resident 60 drops the 60. The index entry goes first, since
  // its key is read from the list node.
  while (mResidentBytes > mCapacity && !mUsage.empty()) {
    mResidentBytes -= mUsage.front().bytes;
    mIndex.erase(mUsage.front().texture);
    mUsage.pop_front();
  }
}

void TTextureTracker::Reset() {
  mResidentBytes = 0;
  mUsage.clear();
  mIndex.clear();
}

}  // namespace QM50
