#pragma once

#include <cstdint>
#include <memory>

#include "core/base/kslist.h"
#include "core/base/str.h"
#include "core/base/vec.h"

namespace QM50 {

class TTexture;
struct TVertex;

// Turns a particle system's live particles into draw calls and declares what a particle is
// made of: the attribute script that allocates the renderer's members and their defaults.
class TParticleRenderer {
 public:
  virtual ~TParticleRenderer();
  // Draws the particles of the list; count is how many particles the buffers must hold.
  virtual void Render(const TVec3& origin, float alpha, TKsList<float*>& particles, int32_t count) = 0;
  virtual void SetTexture(const std::shared_ptr<TTexture>& texture) = 0;
  // values holds four floats.
  virtual void SetOption(const str& name, const float* values) = 0;
  virtual const float* GetDefaultParticle() const = 0;
  virtual int32_t GetFloatsPerParticle() const = 0;
  virtual str GetAttributeScript() const = 0;
};

// Textured, coloured quads through the 2D protocol; one shared vertex and index buffer for
// all 2D particle renderers; one indexed draw per system (per run of equal frames with an
// animated texture). Draws inside the caller's 2D block.
//
// The first 10 floats of a particle: pPosition (2), pUp (2), pScale, pColor (4), pFrame.
class T2dParticleRenderer : public TParticleRenderer {
 public:
  static constexpr int32_t kFloats = 10;
  // Quads per draw call: their indices stay below 65536.
  static constexpr int32_t kMaxQuadsPerDraw = 16384;

  T2dParticleRenderer();
  ~T2dParticleRenderer() override;

  void Render(const TVec3& origin, float alpha, TKsList<float*>& particles, int32_t count) override;
  void SetTexture(const std::shared_ptr<TTexture>& texture) override;
  void SetOption(const str& name, const float* values) override;
  const float* GetDefaultParticle() const override { return mDefault; }
  int32_t GetFloatsPerParticle() const override { return kFloats; }
  str GetAttributeScript() const override;

  int32_t GetBlendMode() const { return mBlendMode; }
  TVec2 GetTextureSize() const { return mTextureSize; }
  std::shared_ptr<TTexture> GetTexture() const { return mTexture; }

  // The shared buffers' capacity in vertices (0 while no renderer has drawn).
  static int32_t GetSharedCapacity();
  static const TVertex* GetSharedVertices();
  static const uint16_t* GetSharedIndices();

  // Writes the four vertices of one particle's quad.
  void BuildQuad(TVertex* out, const float* particle, const TVec3& centre, float alpha) const;

 private:
  void EnsureCapacity(int32_t count);

  int32_t mBlendMode = 0;
  TVec2 mTextureSize{1.0f, 1.0f};
  float mDefault[kFloats] = {0, 0, 0, -1, 1, 1, 1, 1, 1, 0};
  std::shared_ptr<TTexture> mTexture;
  bool mBrokenIndexedVerts = false;
};

}  // namespace QM50
