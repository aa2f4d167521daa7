/*
 * Turns each particle's floats into a rotated, scaled and tinted quad and draws the quads in
 * batches through the default 2D effect. Render sizes the shared buffers with EnsureCapacity,
 * walks the particle list and lets BuildQuad write each quad behind the previous one. A batch is
 * submitted when it is full, when an animated texture changes frame, and at the end. The buffers
 * are scratch space that every Render fills again from vertex 0, and they are freed when the last
 * live renderer is destroyed.
 */
#include "core/particles/particlerenderer.h"

#include <cstring>
#include <vector>

#include "core/file/settings.h"
#include "core/render/animatedtexture.h"
#include "core/render/effect2d.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/render/vertexarray.h"

namespace QM50 {

namespace {

// Shared by every 2D particle renderer (main thread only).
std::vector<TVertex> gVertices;
std::vector<uint16_t> gIndices;
int32_t gCapacity = 0;
int32_t gLiveRenderers = 0;

constexpr float kCorner[4][2] = {{-0.5f, -0.5f}, {0.5f, -0.5f}, {-0.5f, 0.5f}, {0.5f, 0.5f}};
constexpr float kCornerUV[4][2] = {{0, 0}, {1, 0}, {0, 1}, {1, 1}};
// Two triangles of separate vertices: corners 0, 1, 2 and 1, 3, 2.
constexpr int kBrokenCorners[6] = {0, 1, 2, 1, 3, 2};

// Channel 0..1 to a byte; out-of-range and NaN values are clamped first.
uint32_t ChannelByte(float v) {
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  return static_cast<uint32_t>(v * 255.0f);
}

}  // namespace

TParticleRenderer::~TParticleRenderer() = default;

T2dParticleRenderer::T2dParticleRenderer() {
  ++gLiveRenderers;
  mBrokenIndexedVerts = TSettings::Get("brokenindexedverts", "").ToInt() != 0;
}

T2dParticleRenderer::~T2dParticleRenderer() {
  // Swapping with an empty temporary gives the memory back, which clear() would not do. The zero
  // capacity makes the next EnsureCapacity allocate again.
  if (--gLiveRenderers == 0) {
    std::vector<TVertex>().swap(gVertices);
    std::vector<uint16_t>().swap(gIndices);
    gCapacity = 0;
  }
}

int32_t T2dParticleRenderer::GetSharedCapacity() { return gCapacity; }
const TVertex* T2dParticleRenderer::GetSharedVertices() { return gVertices.empty() ? nullptr : gVertices.data(); }
const uint16_t* T2dParticleRenderer::GetSharedIndices() { return gIndices.empty() ? nullptr : gIndices.data(); }

str T2dParticleRenderer::GetAttributeScript() const {
  // The order of allocation fixes the offsets used by BuildQuad and Render: position at 0, up at
  // 2, scale at 4, colour at 5 to 8 and frame at 9.
  return "pPosition = Allocate(2);\npUp = Allocate(2);\npScale = Allocate(1);\npColor = Allocate(4);\npFrame = "
         "Allocate(1);\n";
}

void T2dParticleRenderer::SetTexture(const std::shared_ptr<TTexture>& texture) {
  mTexture = texture;
  // A null texture leaves the previous size in place. With an animated texture, Render replaces
  // this size at each frame change.
  if (texture) mTextureSize = TVec2(static_cast<float>(texture->GetWidth()), static_cast<float>(texture->GetHeight()));
}

void T2dParticleRenderer::SetOption(const str& name, const float* values) {
  if (name == "blendmode" && values) {
    const float v = values[0];
    // The test v == v rejects NaN, and the bounds reject values whose conversion to int32_t would
    // be undefined.
    mBlendMode = (v == v && v > -2147483648.0f && v < 2147483647.0f) ? static_cast<int32_t>(v) : 0;
  }
}

// Grows to twice the need, so slowly rising counts do not reallocate each time. With four vertices
// per quad, count 100 gives 800 vertices, enough until count passes 200. Growth invalidates
// pointers into the buffers.
void T2dParticleRenderer::EnsureCapacity(int32_t count) {
  const int32_t v = mBrokenIndexedVerts ? 6 : 4;
  if (count <= 0 || gCapacity >= v * count) return;
  gCapacity = v * 2 * count;
  gVertices.assign(static_cast<size_t>(gCapacity), TVertex());
  for (int32_t i = 0; i < gCapacity; ++i) {
    const int corner = mBrokenIndexedVerts ? kBrokenCorners[i % 6] : i % 4;
    gVertices[static_cast<size_t>(i)].uv = TVec2(kCornerUV[corner][0], kCornerUV[corner][1]);
  }
  std::vector<uint16_t>().swap(gIndices);
  if (mBrokenIndexedVerts) return;
  // Every draw starts at a quad boundary of its own, so indices for one full draw suffice and
  // stay within 16 bits.
  const int32_t quads = std::min(2 * count, kMaxQuadsPerDraw);
  gIndices.resize(static_cast<size_t>(quads) * 6);
  for (int32_t q = 0; q < quads; ++q) {
    // For q = 1 the vertices start at 4 and the triangles are 4, 5, 6 and 5, 7, 6, the same corner
    // order as kBrokenCorners.
    const uint16_t d = static_cast<uint16_t>(4 * q);
    uint16_t* out = &gIndices[static_cast<size_t>(q) * 6];
    out[0] = d;
    out[1] = static_cast<uint16_t>(d + 1);
    out[2] = static_cast<uint16_t>(d + 2);
    out[3] = static_cast<uint16_t>(d + 1);
    out[4] = static_cast<uint16_t>(d + 3);
    out[5] = static_cast<uint16_t>(d + 2);
  }
}

// The up vector rotates the quad without trigonometry, and its length scales the quad too. With
// the default up of (0, -1), corner (-0.5, -0.5) lands at px - sx / 2, py - sy / 2, so the image
// is unrotated.
void T2dParticleRenderer::BuildQuad(TVertex* out, const float* p, const TVec3& centre, float alpha) const {
  const float sx = mTextureSize.x * p[4];
  const float sy = mTextureSize.y * p[4];
  const float px = p[0] + centre.x;
  const float py = p[1] + centre.y;
  const float ux = p[2];
  const float uy = p[3];
  const uint32_t a = ChannelByte(p[8]);
  float fa = alpha;
  // The negated comparison also turns NaN into 0. An alpha byte of 255 with a system alpha of 0.5
  // becomes 127.
  if (!(fa > 0.0f)) fa = 0.0f;
  if (fa > 1.0f) fa = 1.0f;
  const uint32_t scaledAlpha = static_cast<uint32_t>(static_cast<float>(a) * fa);
  const TColor color(scaledAlpha << 24 | ChannelByte(p[5]) << 16 | ChannelByte(p[6]) << 8 | ChannelByte(p[7]));
  const int n = mBrokenIndexedVerts ? 6 : 4;
  for (int k = 0; k < n; ++k) {
    const int corner = mBrokenIndexedVerts ? kBrokenCorners[k] : k;
    const float cx = kCorner[corner][0];
    const float cy = kCorner[corner][1];
    TVertex& v = out[k];
    v.position = TVec3(px - sx * uy * cx - sy * ux * cy, py - sy * uy * cy + sx * ux * cx, centre.z);
    v.color = color;
    v.uv = TVec2(kCornerUV[corner][0], kCornerUV[corner][1]);
  }
}

void T2dParticleRenderer::Render(const TVec3& origin, float alpha, TKsList<float*>& particles, int32_t count) {
  if (count <= 0) return;
  TRenderer* renderer = TRenderer::Instance();
  std::shared_ptr<T2dEffect> effect = renderer->GetDefault2dEffect();
  if (!effect) return;
  EnsureCapacity(count);
  effect->SetTexture(mTexture);
  effect->SetBlendMode(mBlendMode);

  const TVec3 o(origin.x - 0.5f, origin.y - 0.5f, origin.z);
  const int32_t perQuad = mBrokenIndexedVerts ? 6 : 4;
  // Taken after EnsureCapacity, which may move the buffer; nothing below resizes it.
  TVertex* const vertices = gVertices.data();
  int32_t start = 0;  // first vertex of the batch
  int32_t n = 0;      // vertices in the batch
  TVertexArray* array = TVertexArray::CreateFormat2(vertices, 0);
  // The next batch starts behind the one just drawn, so submitted vertices are not overwritten.
  // SetData moves the base to that start, which lets indices counted from 0 serve each batch.
  auto flush = [&]() {
    if (n <= 0) return;
    array->SetData(vertices + start);
    array->SetCount(n);
    if (mBrokenIndexedVerts) {
      renderer->DrawVertices(4, *array);
    } else {
      renderer->DrawIndexedVertices(4, *array, gIndices.data(), n / 4 * 6);
    }
    start += n;
    n = 0;
  };

  TAnimatedTexture* animated = dynamic_cast<TAnimatedTexture*>(mTexture.get());
  TVec2 reg0;
  float w0 = 0.0f;
  float h0 = 0.0f;
  int32_t lastFrame = -1;
  TVec2 d;
  if (animated) {
    const TPoint r0 = animated->GetFrameRegPoint(0);
    const TRect f0 = animated->GetFrameRect(0);
    reg0 = TVec2(static_cast<float>(r0.x), static_cast<float>(r0.y));
    w0 = static_cast<float>(f0.right - f0.left);
    h0 = static_cast<float>(f0.bottom - f0.top);
  }

  const int32_t maxPerDraw = mBrokenIndexedVerts ? gCapacity : kMaxQuadsPerDraw * 4;
  int32_t written = 0;
  TKsList<float*>::Iterator end = particles.End();
  for (TKsList<float*>::Iterator it = particles.Begin(); !it.Equals(end); it.Next()) {
    float** slot = it.Get();
    if (!slot || !*slot) break;
    // Never more quads than the buffers were sized for.
    if (written + perQuad > gCapacity) break;
    const float* p = *slot;
    TVec3 centre = o;
    if (animated) {
      const float fv = p[9];
      const int32_t f = (fv == fv && fv > -2147483648.0f && fv < 2147483647.0f) ? static_cast<int32_t>(fv) : 0;
      // The waiting quads belong to the previous frame and must be drawn before SetFrame changes
      // the texture. Frames 3, 3, 5, 3 therefore take three draws.
      if (f != lastFrame) {
        lastFrame = f;
        flush();
        animated->SetFrame(f);
        const TPoint rf = animated->GetFrameRegPoint(f);
        d = TVec2(reg0.x - static_cast<float>(rf.x), reg0.y - static_cast<float>(rf.y));
        mTextureSize = TVec2(static_cast<float>(animated->GetWidth()), static_cast<float>(animated->GetHeight()));
      }
      const float s = p[4];
      // Keeps the registration point where frame 0 has it, although quads are built around their
      // centre. With frame 0 at point 10 and width 20, a frame at point 4 and width 24 moves by 6
      // + 2 = 8 at scale 1.
      centre = TVec3(o.x + s * d.x + s * (mTextureSize.x - w0) / 2.0f, o.y + s * d.y + s * (mTextureSize.y - h0) / 2.0f,
                     1.0f);
    }
    if (n + perQuad > maxPerDraw) flush();
    BuildQuad(vertices + start + n, p, centre, alpha);
    n += perQuad;
    written += perQuad;
  }
  flush();
  array->Release();
  // The default effect is shared, so this renderer's blend mode must not carry over into later
  // drawing.
  effect->SetBlendMode(0);
}

}  // namespace QM50
