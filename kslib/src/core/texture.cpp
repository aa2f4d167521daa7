/*
 * Keeps the picture as a zero-filled array of words in memory. Lock hands out a pointer straight
 * into that array and refuses a second lock until Unlock, while Draw works out a target rectangle
 * and passes it to the renderer as a notification.
 */
#include "core/texture.h"

#include <algorithm>
#include <atomic>

#include "core/renderer.h"

namespace QM50 {

namespace {
std::atomic<bool> gNoFlipCenter{false};
}

TTexture::TTexture(uint32_t width, uint32_t height, bool hasAlpha)
    : mWidth(width), mHeight(height), mHasAlpha(hasAlpha), mPixels(size_t(width) * height, 0u) {}

TTexture::~TTexture() = default;

std::shared_ptr<TTexture> TTexture::Get(const str& /*name*/) { return nullptr; }

std::shared_ptr<TTexture> TTexture::GetMasked(const str& /*image*/, const str& /*mask*/) { return nullptr; }

std::shared_ptr<TTexture> TTexture::Create(int width, int height, int /*flags1*/, int /*flags2*/) {
  // Bounded like a device texture, so a bad size cannot ask for an absurd allocation.
  if (width <= 0 || height <= 0 || width > 8192 || height > 8192) return nullptr;
  // The constructor is protected, which rules out std::make_shared.
  return std::shared_ptr<TTexture>(new TTexture(uint32_t(width), uint32_t(height), true));
}

void TTexture::SetNoFlipCenter() { gNoFlipCenter.store(true); }
bool TTexture::GetNoFlipCenter() { return gNoFlipCenter.load(); }

void TTexture::Draw(const TDrawSpec& spec) {
  const TVec2 p = spec.GetPosition();
  const int32_t x = int32_t(p.x + spec.offset.x), y = int32_t(p.y + spec.offset.y);
  // Position and scaled size are each truncated toward zero: 5 pixels at scale 0.5 become 2.
  const TRect dest(x, y, x + int32_t(float(GetWidth()) * spec.scale), y + int32_t(float(GetHeight()) * spec.scale));
  TRenderer::Instance()->Notify({TRenderCall::kDrawTexture, dest, spec.color, spec.flags, this});
}

bool TTexture::Lock(uint32_t** pixels, int32_t* pitch, int mode) {
  if (!pixels || !pitch || mLocked || mPixels.empty()) return false;
  // Discard blanks the old pixels; the other modes leave them as they are.
  if (mode == kLockDiscard) std::fill(mPixels.begin(), mPixels.end(), 0u);
  mLocked = true;
  *pixels = mPixels.data();
  *pitch = int32_t(mWidth);
  return true;
}

void TTexture::Unlock() { mLocked = false; }

}  // namespace QM50
