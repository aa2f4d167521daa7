#include "core/render/effect.h"

#include "core/render/vertexarray.h"
#include "platform/rendererimpl.h"

namespace QM50 {

TEffect::ClassIdType TEffect::ClassId() { return reinterpret_cast<ClassIdType>(&TEffect::ClassId); }

TEffect::TEffect(const TEffect& other)
    : std::enable_shared_from_this<TEffect>(),
      mNextPass(other.mNextPass),
      mBlendMode(other.mBlendMode),
      mCullMode(other.mCullMode),
      mColorWrite(other.mColorWrite),
      mAlphaWrite(other.mAlphaWrite),
      mDepthTest(other.mDepthTest),
      mDepthWrite(other.mDepthWrite),
      mAlphaTest(other.mAlphaTest),
      mChanged(other.mChanged) {}

TEffect::~TEffect() = default;

std::shared_ptr<TEffect> TEffect::Clone() const { return std::make_shared<TEffect>(*this); }

bool TEffect::Apply(TRendererImpl* impl, TRenderer*) {
  impl->SetBlendMode(mBlendMode);
  impl->SetColorWrite(mColorWrite);
  impl->SetAlphaWrite(mAlphaWrite);
  impl->SetAlphaTest(mAlphaTest ? 1 : 0);
  impl->SetCullMode(mCullMode);
  impl->SetDepthTest(mDepthTest);
  impl->SetDepthWrite(mDepthWrite);
  return true;
}

void TEffect::RenderExtra(TRenderer*, int32_t, const TVertexArray&, const uint16_t*, uint32_t) {}

bool TEffect::TakeChanged() {
  if (mChanged) {
    mChanged = false;
    return true;
  }
  return mNextPass ? mNextPass->TakeChanged() : false;
}

void TEffect::SetDefaults() {
  mCullMode = kCullCounterClockwise;
  mDepthTest = true;
  mDepthWrite = true;
}

void TEffect::SetBlendMode(int32_t mode) {
  Assign(mBlendMode, mode, mChanged);
  Assign(mAlphaTest, !(mode == kBlendOpaque || mode == kBlendCopy), mChanged);
}

void TEffect::SetCullMode(int32_t mode) { Assign(mCullMode, mode, mChanged); }
void TEffect::SetColorWrite(bool on) { Assign(mColorWrite, on, mChanged); }
void TEffect::SetAlphaWrite(bool on) { Assign(mAlphaWrite, on, mChanged); }
void TEffect::SetDepthTest(bool on) { Assign(mDepthTest, on, mChanged); }
void TEffect::SetDepthWrite(bool on) { Assign(mDepthWrite, on, mChanged); }
void TEffect::SetAlphaTest(bool on) { Assign(mAlphaTest, on, mChanged); }
void TEffect::SetNextPass(const std::shared_ptr<TEffect>& next) { Assign(mNextPass, next, mChanged); }

}  // namespace QM50
