// The text drawer's glyph atlas: the cached spans of each screen glyph written once into one
// texture, one piece per colour class, and the glyphs drawn from it as textured quads.

#include "core/text/ksminivecdraw.h"

#include <algorithm>
#include <cstring>

#include "core/base/debuglog.h"
#include "core/render/effect2d.h"
#include "core/render/renderer.h"
#include "core/render/texture.h"
#include "core/render/vertexarray.h"
#include "core/text/ksminivecdraw_shared.h"
#include "host/d3d9/d3d9.h"

namespace QM50 {

bool TKsMiniVecDraw::ScreenQuads() const {
  return mPixels == nullptr && mTarget == nullptr && !mCalibrating && !mAtlasFailed &&
         (minivec::Backend().drawLines == nullptr || minivec::Backend().drawTriangles != nullptr);
}

namespace {

// The atlas texel of a coverage value: the alpha of the coverage ramp at full alpha (see
// SetColorSlot), so that texel alpha x the text colour's alpha gives the span colour's alpha.
uint32_t CoverageTexel(int32_t storedCoverage) {
  const int32_t n = std::min(storedCoverage + 1, 32) - 1;
  const uint32_t alpha = n <= 15 ? uint32_t(255 * 16 * (n + 1)) / 256u : 254u;
  return alpha << 24 | 0x00FFFFFFu;
}

}  // namespace

bool TKsMiniVecDraw::BuildAtlasPieces(int32_t key) {
  // The bounding box of each colour class's spans.
  int32_t minX[4], maxX[4], minY[4], maxY[4];
  bool used[4] = {false, false, false, false};
  const auto walk = [&](auto&& visit) {
    int32_t block = mKeys[size_t(key)].block, entry = mKeys[size_t(key)].entry;
    for (;;) {
      if (entry >= kBlockEntries) {
        ++block;
        entry = 0;
      }
      if (block >= int32_t(mBlocks.size())) return;
      const RunEntry& e = mBlocks[size_t(block)]->entries[entry++];
      if (e.coverage == 0xFF) return;
      visit(e);
    }
  };
  walk([&](const RunEntry& e) {
    const int32_t c = e.colourClass & 3;
    if (!used[c]) {
      used[c] = true;
      minX[c] = e.x0;
      maxX[c] = e.x1;
      minY[c] = maxY[c] = e.y;
    } else {
      minX[c] = std::min<int32_t>(minX[c], e.x0);
      maxX[c] = std::max<int32_t>(maxX[c], e.x1);
      minY[c] = std::min<int32_t>(minY[c], e.y);
      maxY[c] = std::max<int32_t>(maxY[c], e.y);
    }
  });
  // Place the pieces on shelves, a one-texel gap right of and below each.
  AtlasPiece pieces[4];
  int32_t count = 0;
  mAtlasTooLarge = false;
  int32_t shelfX = mShelfX, shelfY = mShelfY, shelfHeight = mShelfHeight;
  for (int32_t c = 0; c < 4; ++c) {
    if (!used[c]) continue;
    const int32_t w = maxX[c] - minX[c] + 1, h = maxY[c] - minY[c] + 1;
    if (w + 1 > kAtlasSize || h + 1 > kAtlasSize) {
      mAtlasTooLarge = true;
      return false;
    }
    if (shelfX + w + 1 > kAtlasSize) {
      shelfY += shelfHeight;
      shelfX = 0;
      shelfHeight = 0;
    }
    if (shelfY + h + 1 > mAtlasHeight) return false;
    pieces[count++] = AtlasPiece{int16_t(shelfX), int16_t(shelfY), int16_t(minX[c]), int16_t(minY[c]),
                                 int16_t(w), int16_t(h), uint8_t(c)};
    shelfX += w + 1;
    shelfHeight = std::max(shelfHeight, h + 1);
  }
  uint32_t* texels = nullptr;
  int32_t pitch = 0;
  if (count > 0) {
    if (!mAtlas->Lock(&texels, &pitch, TTexture::kLockReadWrite) || texels == nullptr) {
      // A lock that gave no pixels is still a lock: left held, every later lock would fail.
      if (mAtlas->IsLocked()) mAtlas->Unlock();
      mAtlasFailed = true;
      return false;
    }
    walk([&](const RunEntry& e) {
      const AtlasPiece* piece = pieces;
      while (piece->colourClass != (e.colourClass & 3)) ++piece;
      uint32_t* row = texels + int64_t(piece->v + e.y - piece->top) * pitch + (piece->u - piece->left);
      const uint32_t texel = CoverageTexel(e.coverage);
      for (int32_t x = e.x0; x <= e.x1; ++x) row[x] = texel;
    });
    mAtlas->Unlock();
    LetAtlasCopyGo();
  }
  mShelfX = shelfX;
  mShelfY = shelfY;
  mShelfHeight = shelfHeight;
  AtlasGlyph& glyph = mAtlasGlyphs[size_t(key)];
  glyph.generation = mAtlasGeneration;
  glyph.first = int32_t(mPieces.size());
  glyph.count = count;
  mPieces.insert(mPieces.end(), pieces, pieces + count);
  return true;
}

bool TKsMiniVecDraw::PlaceInAtlas(int32_t key) {
  if (mAtlas == nullptr) {
    mAtlas = TTexture::Create(kAtlasSize, kAtlasFirstHeight, 1, TTexture::kKindManaged);
    if (mAtlas == nullptr) {
      mAtlasFailed = true;
      return false;
    }
    mAtlasHeight = kAtlasFirstHeight;
  }
  if (BuildAtlasPieces(key)) return true;
  if (mAtlasFailed || mAtlasTooLarge) return false;
  // Full: taller first (what is placed stays valid), then start again.
  while (mAtlasHeight < kAtlasSize && GrowAtlas()) {
    if (BuildAtlasPieces(key)) return true;
    if (mAtlasFailed) return false;
  }
  if (mShelfX == 0 && mShelfY == 0) return false;  // larger than the atlas
  ResetAtlas();  // full: start again with the glyphs drawn from now on
  return BuildAtlasPieces(key);
}

bool TKsMiniVecDraw::GrowAtlas() {
  const int32_t height = mAtlasHeight * 2;
  std::shared_ptr<TTexture> grown = TTexture::Create(kAtlasSize, height, 1, TTexture::kKindManaged);
  if (grown == nullptr) return false;
  // Quads already handed over name the old texture and its texel scale: drawn first.
  FlushQuads();
  if (minivec::Backend().drawTriangles == nullptr) {
    TRenderer* renderer = TRenderer::Instance();
    if (renderer->IsInDraw()) renderer->SetTexture({});
  }
  uint32_t* to = nullptr;
  int32_t toPitch = 0;
  if (!grown->Lock(&to, &toPitch, TTexture::kLockReadWrite) || to == nullptr) return false;
  uint32_t* from = nullptr;
  int32_t fromPitch = 0;
  if (!mAtlas->Lock(&from, &fromPitch, TTexture::kLockRead) || from == nullptr) {
    grown->Unlock();
    return false;
  }
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* row = to + int64_t(y) * toPitch;
    if (y < mAtlasHeight)
      std::memcpy(row, from + int64_t(y) * fromPitch, size_t(kAtlasSize) * 4);
    else
      std::memset(row, 0, size_t(kAtlasSize) * 4);
  }
  mAtlas->Unlock();
  grown->Unlock();
  mAtlas = std::move(grown);
  mAtlasHeight = height;
  LetAtlasCopyGo();
  return true;
}

void TKsMiniVecDraw::LetAtlasCopyGo() {
  if (mAtlas == nullptr || mAtlas->IsLocked()) return;
  host::IDirect3DTexture9* d3d = mAtlas->GetD3DTexture();
  if (d3d == nullptr) return;
  if (!mAtlasPainter) mAtlasPainter = std::make_shared<const TKsMiniVecDraw*>(this);
  const std::shared_ptr<const TKsMiniVecDraw*> painter = mAtlasPainter;
  d3d->SetRefill([painter](uint32_t* texels, host::UINT width, host::UINT height) {
    return *painter != nullptr && (*painter)->RepaintAtlas(texels, width, height);
  });
}

bool TKsMiniVecDraw::RepaintAtlas(uint32_t* texels, uint32_t width, uint32_t height) const {
  if (texels == nullptr || width != uint32_t(kAtlasSize)) return false;
  std::memset(texels, 0, size_t(width) * height * 4);
  for (size_t key = 0; key < mAtlasGlyphs.size() && key < mKeys.size(); ++key) {
    const AtlasGlyph& glyph = mAtlasGlyphs[key];
    if (glyph.generation != mAtlasGeneration || glyph.count <= 0) continue;
    if (glyph.first < 0 || size_t(glyph.first) + size_t(glyph.count) > mPieces.size()) return false;
    const AtlasPiece* pieces = mPieces.data() + glyph.first;
    const AtlasPiece* end = pieces + glyph.count;
    // The glyph's spans, as BuildAtlasPieces walks them.
    int32_t block = mKeys[key].block, entry = mKeys[key].entry;
    for (;;) {
      if (entry >= kBlockEntries) {
        ++block;
        entry = 0;
      }
      if (block >= int32_t(mBlocks.size())) break;
      const RunEntry& e = mBlocks[size_t(block)]->entries[entry++];
      if (e.coverage == 0xFF) break;
      const AtlasPiece* piece = pieces;
      while (piece < end && piece->colourClass != (e.colourClass & 3)) ++piece;
      if (piece == end) continue;
      const int64_t y = int64_t(piece->v) + e.y - piece->top;
      const int64_t x0 = int64_t(piece->u) + e.x0 - piece->left, x1 = int64_t(piece->u) + e.x1 - piece->left;
      if (y < 0 || y >= int64_t(height) || x0 < 0 || x1 >= int64_t(width)) continue;  // not in this atlas
      uint32_t* row = texels + y * int64_t(width);
      const uint32_t texel = CoverageTexel(e.coverage);
      for (int64_t x = x0; x <= x1; ++x) row[x] = texel;
    }
  }
  return true;
}

void TKsMiniVecDraw::ResetAtlas() {
  FlushQuads();
  ++mAtlasGeneration;
  mShelfX = mShelfY = mShelfHeight = 0;
  mPieces.clear();
  if (mAtlas == nullptr) return;
  // Quads already handed to the renderer must reach the device before their texels change.
  if (minivec::Backend().drawTriangles == nullptr) {
    TRenderer* renderer = TRenderer::Instance();
    if (renderer->IsInDraw()) renderer->SetTexture({});
  }
  uint32_t* texels = nullptr;
  int32_t pitch = 0;
  if (mAtlas->Lock(&texels, &pitch, TTexture::kLockReadWrite) && texels != nullptr) {
    for (int32_t y = 0; y < mAtlasHeight; ++y) std::memset(texels + int64_t(y) * pitch, 0, size_t(kAtlasSize) * 4);
    mAtlas->Unlock();
    LetAtlasCopyGo();
  }
}

void TKsMiniVecDraw::EmitQuads(int32_t key) {
  if (mAtlasGlyphs[size_t(key)].generation != mAtlasGeneration && !PlaceInAtlas(key)) {
    // Too large for the atlas (or no atlas): the spans as lines.
    FlushQuads();
    ReplayCached(mKeys[size_t(key)].block, mKeys[size_t(key)].entry);
    return;
  }
  if (mVertexCount > 0) FlushVertices();
  const AtlasGlyph& glyph = mAtlasGlyphs[size_t(key)];
  const int32_t originX = mPenPixelX + mGlyphPixelX, originY = mPenPixelY + mGlyphPixelY;
  // Both sizes are powers of two: texel corners are exact.
  const float texelU = 1.0f / float(kAtlasSize), texelV = 1.0f / float(mAtlasHeight);
  for (int32_t i = 0; i < glyph.count; ++i) {
    const AtlasPiece& p = mPieces[size_t(glyph.first + i)];
    if (mQuadCount + 6 > kQuadVertices) FlushQuads();
    // Pre-transformed coordinates name pixel centres: the quad's edges lie half a pixel out.
    const float x0 = float(originX + p.left) - 0.5f, y0 = float(originY + p.top) - 0.5f;
    const float x1 = x0 + float(p.width), y1 = y0 + float(p.height);
    const float u0 = float(p.u) * texelU, v0 = float(p.v) * texelV;
    const float u1 = float(p.u + p.width) * texelU, v1 = float(p.v + p.height) * texelV;
    const uint32_t colour = mClassColour[p.colourClass].GetValue();
    TKsVecVertex* q = &mQuads[size_t(mQuadCount)];
    q[0] = TKsVecVertex{x0, y0, 0.1f, 0.5f, colour, u0, v0};
    q[1] = TKsVecVertex{x1, y0, 0.1f, 0.5f, colour, u1, v0};
    q[2] = TKsVecVertex{x1, y1, 0.1f, 0.5f, colour, u1, v1};
    q[3] = q[0];
    q[4] = q[2];
    q[5] = TKsVecVertex{x0, y1, 0.1f, 0.5f, colour, u0, v1};
    mQuadCount += 6;
  }
}

void TKsMiniVecDraw::FlushQuads() {
  if (mQuadCount == 0) return;
  if (minivec::Backend().drawTriangles != nullptr) {
    minivec::Backend().drawTriangles(mQuads.data(), mQuadCount);
  } else {
    TRenderer* renderer = TRenderer::Instance();
    const std::shared_ptr<T2dEffect> effect = renderer->GetDefault2dEffect();
    std::shared_ptr<TTexture> before = effect ? effect->GetTexture() : nullptr;
    if (effect) effect->SetTexture(mAtlas);
    mQuadArray->SetCount(mQuadCount);
    renderer->DrawVertices(4, *mQuadArray);
    if (effect) effect->SetTexture(before);
  }
  mQuadCount = 0;
}

}  // namespace QM50
