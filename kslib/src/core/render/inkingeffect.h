#pragma once

#include "core/render/effect3d.h"

namespace QM50 {

// Draws the outline of a mesh instead of the mesh: Apply answers false, and RenderExtra draws a
// band of fixed screen width in the ink colour along the silhouette (TSilhouette), at the
// silhouette's depth, with flat shading and no culling. As the next pass of a shaded mesh's
// effect it outlines the mesh.
class TInkingEffect : public T3dEffect {
 public:
  static ClassIdType ClassId();

  // Opaque black ink, 3 pixels wide, and the 3D defaults.
  TInkingEffect();
  TInkingEffect(const TInkingEffect& other) = default;
  ~TInkingEffect() override;

  const char* GetClassName() const override { return "TInkingEffect"; }
  bool IsKindOf(ClassIdType id) const override { return id == ClassId() || T3dEffect::IsKindOf(id); }
  std::shared_ptr<TEffect> Clone() const override;
  // Makes material and ambient the ink colour (marking the effect changed when they were not),
  // applies as T3dEffect, then flat shading and no culling; false: RenderExtra draws.
  bool Apply(TRenderDevice* impl, TRenderer* renderer) override;
  // Queues the outline of the batch as screen-space triangles under identity world and view
  // and a pixel projection of the viewport; the transforms are restored afterwards, which
  // draws it.
  void RenderExtra(TRenderer* renderer, int32_t type, const TVertexArray& vertices, const uint16_t* indices,
                   uint32_t indexCount) override;
  // The 3D effect's parts, then the inking part: ink width and colour. An absent width reads
  // as 0 (no visible outline).
  void SaveToMessage(QmProtoBuf::Effect* message) const override;
  void LoadFromMessage(const str& path, const QmProtoBuf::Effect& message) override;

  void SetInkColor(const TVec4& color) { mInkColor = color; }
  const TVec4& GetInkColor() const { return mInkColor; }
  // Full width of the band in pixels.
  void SetInkWidth(float width) { mInkWidth = width; }
  float GetInkWidth() const { return mInkWidth; }

 protected:
  TVec4 mInkColor{0.0f, 0.0f, 0.0f, 1.0f};
  float mInkWidth = 3.0f;
};

}  // namespace QM50
