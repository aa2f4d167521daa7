/*
 * Replaces a batch's triangles with an outline band drawn in viewport pixels through the draw
 * cache. Apply turns material and ambient light into plain ink and sets the device state;
 * RenderExtra builds and queues the band. Both read the ink colour, whose setter marks nothing as
 * changed, so a new colour reaches the material at the next Apply.
 */
#include "core/render/inkingeffect.h"

#include "core/p3d/effect.pb.h"
#include "core/p3d/p3dconvert.h"
#include "core/render/drawcache.h"
#include "core/render/renderer.h"
#include "core/render/silhouette.h"
#include "core/render/vertexarray.h"
#include "core/render/renderdevice.h"

namespace QM50 {

TEffect::ClassIdType TInkingEffect::ClassId() { return reinterpret_cast<ClassIdType>(&TInkingEffect::ClassId); }

TInkingEffect::TInkingEffect() { TBasicEffect::SetDefaults(); }

TInkingEffect::~TInkingEffect() = default;

std::shared_ptr<TEffect> TInkingEffect::Clone() const { return std::make_shared<TInkingEffect>(*this); }

bool TInkingEffect::Apply(TRenderDevice* impl, TRenderer* renderer) {
  TMaterial ink;
  ink.diffuse = ink.ambient = ink.specular = ink.emissive = mInkColor;
  ink.power = 0.0f;
  // Compared first, so that applying again with the same ink marks nothing as changed.
  if (mMaterial != ink) {
    mMaterial = ink;
    MarkChanged();
  }
  if (mAmbientColor != mInkColor) {
    mAmbientColor = mInkColor;
    MarkChanged();
  }
  if (!mUseAmbientColor) {
    mUseAmbientColor = true;
    MarkChanged();
  }
  T3dEffect::Apply(impl, renderer);
  // Set after T3dEffect::Apply, so that these two states hold whatever it chose for them.
  impl->SetShadeMode(kShadeFlat);
  impl->SetCullMode(kCullNone);
  return false;
}

void TInkingEffect::RenderExtra(TRenderer* renderer, int32_t type, const TVertexArray& vertices,
                                const uint16_t* indices, uint32_t indexCount) {
  TSilhouette silhouette(mInkWidth, mInkColor);
  int32_t count = 0;
  TVertex* outline = const_cast<TVertex*>(silhouette.Extract(vertices, type, indices, indexCount, &count));
  if (count <= 0 || !outline) return;
  TVertexArray band(outline, count, 2);
  TMat4 world, view, projection;
  renderer->GetWorldMatrix(&world);
  renderer->GetViewMatrix(&view);
  renderer->GetProjectionMatrix(&projection);
  renderer->SetWorldMatrix(TMat4());
  renderer->SetViewMatrix(TMat4());
  const TRect vp = renderer->GetViewport();
  TMat4 pixels;
  // Bottom is the height and top is 0, so y grows downwards: in a viewport from x 100 to 900 and y
  // 50 to 650, (0, 0) is the top left corner and (800, 600) the bottom right.
  pixels.SetOrthoOffCenter(0.0f, float(vp.right - vp.left), float(vp.bottom - vp.top), 0.0f, 0.0f, 1.0f);
  renderer->SetProjectionMatrix(pixels);
  renderer->GetDrawCache()->AddVertices(4, band);
  // The first of these flushes the cache: the band is drawn with the transforms above.
  renderer->SetWorldMatrix(world);
  renderer->SetViewMatrix(view);
  renderer->SetProjectionMatrix(projection);
}

void TInkingEffect::SaveToMessage(QmProtoBuf::Effect* message) const {
  T3dEffect::SaveToMessage(message);
  QmProtoBuf::InkingEffect* part = message->mutable_inking_effect();
  part->set_ink_width(mInkWidth);
  ColorVec4ToMessage(mInkColor, part->mutable_ink_color());
}

void TInkingEffect::LoadFromMessage(const str& path, const QmProtoBuf::Effect& message) {
  T3dEffect::LoadFromMessage(path, message);
  // An absent part reads as a default message rather than null, so the ink members are overwritten
  // in that case as well.
  const QmProtoBuf::InkingEffect& part = message.inking_effect();
  mInkWidth = part.ink_width();
  ColorVec4FromMessage(part.ink_color(), mInkColor);
}

}  // namespace QM50
