/*
 * Holds the state of one render pass and carries it to the device and to and from scene messages.
 * The setters record real changes in mChanged, TakeChanged reports and clears them along the chain
 * of next passes, and Apply writes this pass alone. CreateFromMessage picks the class and calls
 * its LoadFromMessage, which comes back to CreateFromMessage for a nested next pass, so a chain is
 * built recursively.
 */
#include "core/render/effect.h"

#include "core/base/debuglog.h"
#include "core/p3d/effect.pb.h"
#include "core/p3d/p3dconvert.h"
#include "core/render/effect2d.h"
#include "core/render/effect3d.h"
#include "core/render/inkingeffect.h"
#include "core/render/toonshadingeffect.h"
#include "core/render/vertexarray.h"
#include "core/render/renderdevice.h"

namespace QM50 {

TEffect::ClassIdType TEffect::ClassId() { return reinterpret_cast<ClassIdType>(&TEffect::ClassId); }

// The shared-from-this base starts empty, so the copy gets an owner of its own. The next pass is
// shared, not cloned: a change to it shows through both effects.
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

bool TEffect::Apply(TRenderDevice* impl, TRenderer*) {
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
  // Clears one flag per call: when this effect and its next pass have both changed, the first call
  // returns true for this one, the second returns true for the next pass, and the third returns
  // false.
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
  // Runs even when the mode stays the same, so SetAlphaTest has to come after SetBlendMode to keep
  // a different value.
  Assign(mAlphaTest, !(mode == kBlendOpaque || mode == kBlendCopy), mChanged);
}

void TEffect::SaveToMessage(QmProtoBuf::Effect* message) const {
  // Alpha write and alpha test are not stored; loading derives the alpha test from the blend mode.
  QmProtoBuf::AbstractEffect* part = message->mutable_abstract_effect();
  part->set_depth_write(mDepthWrite);
  part->set_depth_test(mDepthTest);
  part->set_color_write(mColorWrite);
  part->set_blend_mode(BlendModeToMessage(mBlendMode));
  part->set_cull_mode(CullModeToMessage(mCullMode));
  if (mNextPass) mNextPass->SaveToMessage(message->mutable_next_pass());
}

void TEffect::LoadFromMessage(const str& path, const QmProtoBuf::Effect& message) {
  const QmProtoBuf::AbstractEffect& part = message.abstract_effect();
  SetDepthWrite(part.depth_write());
  SetDepthTest(part.depth_test());
  SetColorWrite(part.color_write());
  SetBlendMode(BlendModeFromMessage(part.blend_mode()));
  SetCullMode(CullModeFromMessage(part.cull_mode()));
  // A next pass that cannot be made clears the current one; without the part the current one
  // stays.
  if (message.has_next_pass()) SetNextPass(CreateFromMessage(path, message.next_pass()));
}

std::shared_ptr<TEffect> TEffect::CreateFromMessage(const str& path, const QmProtoBuf::Effect& message) {
  std::shared_ptr<TEffect> effect;
  // A saved TBasicEffect fills both basic_effect and abstract_effect, so derived parts have to be
  // tested before base parts.
  if (message.has_inking_effect()) {
    effect = std::make_shared<TInkingEffect>();
  } else if (message.has_toon_shading_effect()) {
    effect = std::make_shared<TToonShadingEffect>();
  } else if (message.has_effect3d()) {
    effect = std::make_shared<T3dEffect>();
  } else if (message.has_effect2d()) {
    effect = T2dEffect::Create();
  } else if (message.has_basic_effect()) {
    DebugLog("An un-subclassed TBasicEffect was found in the p3d file.  TBasicEffects cannot be instantiated.");
    return nullptr;
  } else if (message.has_abstract_effect()) {
    effect = std::make_shared<TEffect>();
  } else {
    return nullptr;
  }
  effect->LoadFromMessage(path, message);
  return effect;
}

void TEffect::SetCullMode(int32_t mode) { Assign(mCullMode, mode, mChanged); }
void TEffect::SetColorWrite(bool on) { Assign(mColorWrite, on, mChanged); }
void TEffect::SetAlphaWrite(bool on) { Assign(mAlphaWrite, on, mChanged); }
void TEffect::SetDepthTest(bool on) { Assign(mDepthTest, on, mChanged); }
void TEffect::SetDepthWrite(bool on) { Assign(mDepthWrite, on, mChanged); }
void TEffect::SetAlphaTest(bool on) { Assign(mAlphaTest, on, mChanged); }
// Compares pointers: setting the same pass again marks nothing, even if its state has changed.
void TEffect::SetNextPass(const std::shared_ptr<TEffect>& next) { Assign(mNextPass, next, mChanged); }

}  // namespace QM50
