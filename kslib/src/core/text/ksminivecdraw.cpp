#include "core/text/ksminivecdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/base/debuglog.h"
#include "core/render/effect2d.h"
#include "core/base/appservices.h"
#include "core/render/renderer.h"
#include "core/file/settings.h"
#include "core/render/texture.h"
#include "host/d3d9/d3d9.h"
#include "core/render/vertexarray.h"

namespace QM50 {

namespace {

TKsMiniVecDraw* gInstance = nullptr;
TKsVecDrawBackend gBackend;
int32_t gCalibrations = 0;
// A calibration owed after a device reset, and the frames still to start before it runs.
bool gCalibrationOwed = false;
int32_t gFramesBeforeCalibration = 0;

int32_t FloorDiv(int32_t a, int32_t b) {
  int32_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

// Pen positions beyond this many pixels are off any target; they are held there instead of
// overflowing.
constexpr float kPenLimit = 1 << 28;

int32_t RoundHalfAway(float v) {
  const float r = std::round(v);
  return r > kPenLimit ? int32_t(kPenLimit) : (r < -kPenLimit ? -int32_t(kPenLimit) : int32_t(r));
}

// The whole-pixel part and the quarter-pixel remainder of a pen coordinate.
void SplitPen(float v, int32_t& pixel, int32_t& sub) {
  if (!(v == v)) v = 0.0f;
  v = v > kPenLimit ? kPenLimit : (v < -kPenLimit ? -kPenLimit : v);
  pixel = int32_t(v);
  sub = int32_t(v * 4.0f) % 4;
}

int16_t ReadS16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// A sane quarter-pixel coordinate: glyph geometry never comes near this.
constexpr float kCoordLimit = 1.0e6f;

}  // namespace

TKsMiniVecDraw* TKsMiniVecDraw::Instance() {
  if (gInstance == nullptr) {
    gInstance = new TKsMiniVecDraw();
    if (!gCalibrationOwed) {
      ++gCalibrations;
      gInstance->Calibrate();
    }
  }
  return gInstance;
}

void TKsMiniVecDraw::DestroyInstance() {
  delete gInstance;
  gInstance = nullptr;
}

TKsMiniVecDraw* TKsMiniVecDraw::Peek() { return gInstance; }

void TKsMiniVecDraw::SetBackend(const TKsVecDrawBackend& backend) { gBackend = backend; }

TKsMiniVecDraw::TKsMiniVecDraw() {
  for (int32_t& c : mClassOfSlot) c = 2;
  mClassOfSlot[255] = 0;
  mClassOfSlot[254] = 1;
  mClassOfSlot[1] = 3;
  for (auto& buffer : mCoverage) buffer.assign(kCoverageColumns + 2, 0);
  mBuckets.assign(kCacheBuckets, -1);
  mRowBuckets.assign(4096, -1);
  mEdges.reserve(512);
  std::memset(mBatch, 0, sizeof(mBatch));
  mVertexArray = TVertexArray::CreateFormat3(mBatch, kBatchVertices);
  mQuads.resize(kQuadVertices);
  mQuadArray = TVertexArray::CreateFormat3(mQuads.data(), kQuadVertices);
}

TKsMiniVecDraw::~TKsMiniVecDraw() {
  if (mAtlasPainter) *mAtlasPainter = nullptr;
  ReleaseTarget();
  mVertexArray->Release();
  mQuadArray->Release();
}

// ---------------------------------------------------------------------------------------------
// Colours

void TKsMiniVecDraw::SetColorSlot(int32_t slot, const TVec4& colour, float alpha) {
  if (slot < 0 || slot > 255) return;
  const TColor packed(colour);
  float a = float(packed.GetAlpha()) * alpha;
  a = a < 0.0f ? 0.0f : (a > 255.0f ? 255.0f : a);
  const int32_t A = int32_t(a);
  const int r = packed.GetRed(), g = packed.GetGreen(), b = packed.GetBlue();
  const int32_t steps[4] = {17, 40, 73, 128};
  for (int k = 0; k < 4; ++k) mRamp4[slot][k] = TColor(r, g, b, (A * steps[k]) / 256);
  mClassColour[mClassOfSlot[slot]] = TColor(r, g, b, A);
  TColor* ramp = mRamp32[mClassOfSlot[slot]];
  for (int n = 0; n < 32; ++n) {
    ramp[n] = TColor(r, g, b, n <= 15 ? (A * 16 * (n + 1)) / 256 : (A * 255) / 256);
  }
}

// ---------------------------------------------------------------------------------------------
// Targets

bool TKsMiniVecDraw::BeginText(float x, float y, const std::shared_ptr<TTexture>& target) {
  SplitPen(x, mPenPixelX, mPenSubX);
  SplitPen(y, mPenPixelY, mPenSubY);
  // Screen lines draw through the default 2D effect; a texture left bound by earlier drawing
  // would colour them.
  if (target == nullptr) {
    if (std::shared_ptr<T2dEffect> effect = TRenderer::Instance()->GetDefault2dEffect()) effect->SetTexture({});
  }
  if (target != mTarget || (target == nullptr && mPixels != nullptr)) {
    Flush();
    mTarget = target;
    if (target != nullptr) {
      uint32_t* pixels = nullptr;
      int32_t pitch = 0;
      if (target->Lock(&pixels, &pitch, mClearOnLock ? TTexture::kLockDiscard
                                                     : TTexture::kLockReadWrite) &&
          pixels != nullptr) {
        mPixels = pixels;
        mPitchBytes = pitch * 4;
        mTargetWidth = int32_t(target->GetWidth());
        mTargetHeight = int32_t(target->GetHeight());
        mTargetLocked = true;
        if (mClearOnLock) {
          for (int32_t row = 0; row < mTargetHeight; ++row) {
            std::memset(reinterpret_cast<uint8_t*>(pixels) + int64_t(row) * mPitchBytes, 0,
                        size_t(mTargetWidth) * 4);
          }
        }
      }
    }
  }
  return true;
}

bool TKsMiniVecDraw::BeginTextOnPixels(float x, float y, uint32_t* pixels, int32_t width,
                                       int32_t height, int32_t pitchPixels) {
  if (pixels != mPixels || mTarget != nullptr) {
    Flush();
    mPixels = pixels;
    mTargetWidth = width;
    mTargetHeight = height;
    mPitchBytes = pitchPixels * 4;
    mTargetLocked = false;
  }
  SplitPen(x, mPenPixelX, mPenSubX);
  SplitPen(y, mPenPixelY, mPenSubY);
  return true;
}

void TKsMiniVecDraw::ReleaseTarget() {
  const bool unlocked = mTargetLocked && mTarget != nullptr;
  if (unlocked) mTarget->Unlock();
  mTargetLocked = false;
  mTarget.reset();
  mPixels = nullptr;
  mTargetWidth = mTargetHeight = mPitchBytes = 0;
  if (unlocked) {
    if (TAppServices* app = TAppServices::Get()) app->InvalidateWindows();
  }
}

void TKsMiniVecDraw::Flush() {
  FlushVertices();
  FlushQuads();
  if (mPixels != nullptr || mTarget != nullptr) ReleaseTarget();
}

void TKsMiniVecDraw::CalibrateText() {
  gCalibrationOwed = false;
  if (gInstance == nullptr) {
    Instance();  // calibrates the new drawer
    return;
  }
  ++gCalibrations;
  gInstance->Calibrate();
}

void TKsMiniVecDraw::CalibrateTextAfterNextFrame() {
  gCalibrationOwed = true;
  gFramesBeforeCalibration = 1;
}

void TKsMiniVecDraw::FrameStarts() {
  if (!gCalibrationOwed) return;
  if (gFramesBeforeCalibration > 0) {
    --gFramesBeforeCalibration;
    return;
  }
  CalibrateText();
}

bool TKsMiniVecDraw::CalibrationOwed() { return gCalibrationOwed; }

void TKsMiniVecDraw::DrawTestSpan(int32_t x0, int32_t x1, int32_t pixelRow) {
  const TColor colour = mRamp4[0][3];
  const float y = float(mPenPixelY + pixelRow) + lineOffsetY;
  if (mVertexCount + 2 > mBatchCapacity) FlushVertices();
  mBatch[mVertexCount++] = TKsVecVertex{float(mPenPixelX + x0 / 4) + lineOffsetX1, y, 0.1f, 0.5f,
                                        colour.GetValue(), 0.0f, 0.0f};
  mBatch[mVertexCount++] = TKsVecVertex{float(mPenPixelX + x1 / 4) + lineOffsetX2, y, 0.1f, 0.5f,
                                        colour.GetValue(), 0.0f, 0.0f};
}

void TKsMiniVecDraw::Calibrate() {
  // Each combination of line-vertex offsets draws a one-pixel span on row 1 and one on row 2
  // into a render target; the combination that lights exactly those two pixels wins.
  mCalibrating = true;
  const bool debug = GetSettingBool("debugtextcalibration");
  TRenderer* renderer = TRenderer::Instance();
  // The spans use rows 0 to 8 and columns up to 513: a 16-row target holds them (a taller one
  // only costs its clearing and reading back at every device reset).
  std::shared_ptr<TTexture> texture = TTexture::Create(800, 16, 1, 1);
  if (texture == nullptr || !renderer->BeginRenderTarget(texture)) {
    mCalibrating = false;
    return;
  }
  const bool entered2d = renderer->Begin2d();
  renderer->FillRect(TRect(0, 0, 800, 10), TVec4(0, 0, 0, 1));
  SetColorSlot(0, TVec4(1, 1, 1, 1), 1.0f);
  BeginText(0.0f, 0.0f, nullptr);
  for (int32_t e = 0; e < 128; ++e) {
    lineOffsetX1 = float((e / 8) % 4) / 4.0f - 1.0f;
    lineOffsetX2 = float(e % 8) / 4.0f - 1.0f;
    lineOffsetY = float(e / 32) / 4.0f;
    DrawTestSpan(4 + 16 * e, 7 + 16 * e, 1);
    DrawTestSpan(8 + 16 * e, 11 + 16 * e, 2);
    // One-pixel spans alone accept offsets under which longer spans lose pixels (a reversed
    // line still lights its start pixel on some drivers): a three-pixel span must light
    // exactly its pixels too. Neighbouring combinations use rows 5 and 7 in turn, so one
    // combination's span never runs into the next one's pixels.
    DrawTestSpan(4 + 16 * e, 15 + 16 * e, 5 + 2 * (e % 2));
  }
  FlushVertices();
  if (debug) DebugLog(str::Format("TEXT CALIBRATION pass 1"));
  if (entered2d) renderer->End2d();
  renderer->EndRenderTarget();

  uint32_t* pixels = nullptr;
  int32_t pitch = 0;
  int32_t best = -1;
  uint64_t bestSum = 0;
  int32_t dark = 0;
  if (texture->Lock(&pixels, &pitch, TTexture::kLockRead) && pixels != nullptr) {
    auto at = [&](int32_t x, int32_t y) -> uint32_t {
      return x < 0 ? 0u : pixels[int64_t(y) * pitch + x];
    };
    auto lit = [](uint32_t p) { return (p & 0x00FFFFFFu) != 0; };
    for (int32_t e = 0; e < 128; ++e) {
      const int32_t p = 1 + 4 * e;
      const uint32_t seen[8] = {at(p, 1),     at(p + 1, 2), at(p - 1, 1), at(p + 1, 1),
                                at(p, 0),     at(p, 2),     at(p + 2, 2), at(p + 1, 3)};
      const float x1 = float((e / 8) % 4) / 4.0f - 1.0f;
      const float x2 = float(e % 8) / 4.0f - 1.0f;
      const float y = float(e / 32) / 4.0f;
      if (debug) {
        DebugLog(str::Format("TEXT CALIBRATION PIXELS x1: %f x2: %f y: %f: %08x %08x %08x %08x "
                             "%08x %08x %08x %08x",
                             x1, x2, y, seen[0], seen[1], seen[2], seen[3], seen[4], seen[5],
                             seen[6], seen[7]));
      }
      bool allDark = true;
      for (uint32_t s : seen) allDark = allDark && !lit(s);
      if (allDark) ++dark;
      bool pass = lit(seen[0]) && lit(seen[1]);
      for (int k = 2; k < 8; ++k) pass = pass && !lit(seen[k]);
      const int32_t r = 5 + 2 * (e % 2);
      pass = pass && lit(at(p, r)) && lit(at(p + 1, r)) && lit(at(p + 2, r)) && !lit(at(p - 1, r)) &&
             !lit(at(p + 3, r)) && !lit(at(p + 1, r - 1)) && !lit(at(p + 1, r + 1));
      if (!pass) continue;
      if (debug) DebugLog(str::Format("TEXT CALIBRATION SUCCESS: %f %f %f", x1, x2, y));
      const uint64_t sum = uint64_t(seen[0]) + uint64_t(seen[1]);
      if (best < 0 || sum > bestSum) {
        best = e;
        bestSum = sum;
      }
    }
    texture->Unlock();
  }
  if (best >= 0) {
    lineOffsetX1 = float((best / 8) % 4) / 4.0f - 1.0f;
    lineOffsetX2 = float(best % 8) / 4.0f - 1.0f;
    lineOffsetY = float(best / 32) / 4.0f;
  } else {
    lineOffsetX1 = lineOffsetX2 = -0.75f;
    lineOffsetY = 0.25f;
    if (dark > 75 && mBatchCapacity != 64) {
      // Some drivers draw nothing from large line batches: try again with small ones.
      mBatchCapacity = 64;
      mCalibrating = false;
      Calibrate();
      return;
    }
  }
  renderer->FillRect(renderer->GetScreenRect(), TVec4(0, 0, 0, 0));
  mCalibrating = false;
  // A new or reset device: the atlas is filled again from the cached spans.
  ResetAtlas();
}

int32_t TKsMiniVecDraw::GetCalibrations() { return gCalibrations; }

// ---------------------------------------------------------------------------------------------
// Glyphs

bool TKsMiniVecDraw::CacheKey::Matches(const CacheKey& o) const {
  return program == o.program && phaseX == o.phaseX && phaseY == o.phaseY &&
         scaleX == o.scaleX && scaleY == o.scaleY && stroke0 == o.stroke0 &&
         stroke1 == o.stroke1 && italic == o.italic && cos == o.cos && sin == o.sin;
}

void TKsMiniVecDraw::DrawGlyph(const uint8_t* program, int32_t x, int32_t y) {
  if (program == nullptr) return;
  const int64_t limit = int64_t(kPenLimit);
  if (x > limit || x < -limit || y > limit || y < -limit) return;  // far off any target
  x += mPenSubX;
  y += mPenSubY;
  mGlyphPixelX = FloorDiv(x, 4);
  mGlyphPixelY = FloorDiv(y, 4);
  mPhaseX = x - mGlyphPixelX * 4;
  mPhaseY = y - mGlyphPixelY * 4;

  CacheKey key;
  key.program = program;
  key.phaseX = uint8_t(mPhaseX);
  key.phaseY = uint8_t(mPhaseY);
  key.scaleX = scaleX;
  key.scaleY = scaleY;
  key.stroke0 = strokeWidth[0];
  key.stroke1 = strokeWidth[1];
  key.italic = italic ? 1 : 0;
  key.cos = cos;
  key.sin = sin;
  const int32_t bucket = int32_t(reinterpret_cast<uintptr_t>(program) % kCacheBuckets);
  const bool quads = ScreenQuads();
  for (int32_t k = mBuckets[size_t(bucket)]; k >= 0; k = mKeys[size_t(k)].next) {
    if (mKeys[size_t(k)].Matches(key)) {
      if (quads) {
        EmitQuads(k);
      } else {
        ReplayCached(mKeys[size_t(k)].block, mKeys[size_t(k)].entry);
      }
      return;
    }
  }
  if (mBlocks.empty()) {
    mBlocks.push_back(std::make_unique<Block>());
    mBlockUsed = 0;
  }
  key.block = int32_t(mBlocks.size()) - 1;
  key.entry = mBlockUsed;
  key.next = mBuckets[size_t(bucket)];
  mKeys.push_back(key);
  mAtlasGlyphs.emplace_back();
  mBuckets[size_t(bucket)] = int32_t(mKeys.size()) - 1;
  ++mCachedKeys;
  mRecording = true;
  mEmitLines = !quads;  // the quads are made from the recorded spans below

  // Row table: enough sub-rows for any glyph at this scale, the origin in the middle.
  const float rows = (std::fabs(scaleY) + 1.0f) * 1024.0f;
  mRowsNeeded = rows < 4.0e6f ? int32_t(rows) : 4000000;
  if (mRowsNeeded > int32_t(mRowBuckets.size())) {
    size_t size = mRowBuckets.size();
    while (int32_t(size) < mRowsNeeded) size *= 2;
    mRowBuckets.assign(size, -1);
  }
  mRowOffset = mRowsNeeded / 2;

  RunProgram(program);
  ScanConvert();
  Record(RunEntry{0, 0, 0, 0xFF, 0});
  mRecording = false;
  mEmitLines = true;
  if (quads) EmitQuads(int32_t(mKeys.size()) - 1);
}

void TKsMiniVecDraw::Transform(float& x, float& y) const {
  if (italic) x -= y / 3.0f;
  x *= scaleX;
  y *= scaleY;
  if (sin != 0.0f) {
    const float rx = x * cos - y * sin;
    const float ry = x * sin + y * cos;
    x = rx;
    y = ry;
  }
}

void TKsMiniVecDraw::RunProgram(const uint8_t* program) {
  mEdges.clear();
  mMinRow = 99999;
  mMaxRow = -99999;
  mLayerCount = 3;
  mFillLayer = 2;
  int32_t colours = 0;
  int32_t base = 0;
  int32_t colourA = 0, colourB = 0;
  SetColorSlot(0, TVec4(0, 0, 0, 0), 1.0f);
  float penX = 0.0f, penY = 0.0f;
  const uint8_t* p = program;

  auto edge = [&](float x, float y) {
    for (int32_t w = 0; w < 2; ++w) {
      if (strokeWidth[w] != 0.0f) AddStroke(penX, penY, x, y, w);
    }
    const int32_t colour = colourA != 0 ? colourA : colourB;
    AddEdge(penX, penY, x, y, uint8_t(colour), uint8_t(mFillLayer), true);
    penX = x;
    penY = y;
  };
  auto slot = [&](uint8_t n) { return n == 0 ? 0 : std::min(base + int32_t(n), 253); };

  // Programs come from checked fonts; an unknown op still ends the program here.
  for (;;) {
    const uint8_t op = *p;
    if (op == 1) {
      if (mFillLayer < 3) ++mFillLayer;
      mLayerCount = 4;
      base = colours;
      colourA = colourB = 0;
      p += 1;
    } else if (op == 2) {
      colourA = slot(p[1]);
      p += 2;
    } else if (op == 3) {
      colourB = slot(p[1]);
      p += 2;
    } else if (op == 4) {
      penX = ReadS16(p + 1) / 128.0f;
      penY = ReadS16(p + 3) / 128.0f;
      p += 5;
    } else if (op == 5) {
      edge(ReadS16(p + 1) / 128.0f, ReadS16(p + 3) / 128.0f);
      p += 5;
    } else if (op == 6) {
      const float cx = ReadS16(p + 1) / 128.0f, cy = ReadS16(p + 3) / 128.0f;
      const float ex = ReadS16(p + 5) / 128.0f, ey = ReadS16(p + 7) / 128.0f;
      const float sx = penX, sy = penY;
      for (int k = 1; k <= 3; ++k) {
        const float t = float(k) / 3.0f, u = 1.0f - t;
        edge(u * u * sx + 2 * u * t * cx + t * t * ex, u * u * sy + 2 * u * t * cy + t * t * ey);
      }
      p += 9;
    } else if (op == 7) {
      if (colours < 253) {
        ++colours;
        SetColorSlot(colours, TVec4(TColor(p[1], p[2], p[3], 255)), 1.0f);
      }
      p += 4;
    } else {
      break;  // 8 ends the program
    }
  }
}

void TKsMiniVecDraw::AddEdge(float x0, float y0, float x1, float y1, uint8_t colour,
                             uint8_t layer, bool transform) {
  if (transform) {
    Transform(x0, y0);
    Transform(x1, y1);
  }
  x0 += float(mPhaseX);
  x1 += float(mPhaseX);
  y0 += float(mPhaseY);
  y1 += float(mPhaseY);
  if (!(std::fabs(x0) < kCoordLimit && std::fabs(x1) < kCoordLimit &&
        std::fabs(y0) < kCoordLimit && std::fabs(y1) < kCoordLimit)) {
    return;
  }
  Edge e;
  bool reversed = false;
  if (y1 < y0) {
    std::swap(x0, x1);
    std::swap(y0, y1);
    reversed = true;
  }
  e.xTop = x0;
  e.yTop = y0;
  e.xBottom = x1;
  e.yBottom = y1;
  // Sample rows are sampled at their centres: row r is crossed when yTop <= r + 0.5 < yBottom.
  e.firstRow = int32_t(std::ceil(y0 - 0.5f));
  e.endRow = int32_t(std::ceil(y1 - 0.5f));
  if (e.firstRow >= e.endRow) return;  // crosses no sample row
  e.dxdy = (x1 - x0) / (y1 - y0);
  e.layer = layer;
  e.colour = layer < 2 ? uint8_t(reversed ? 1 : 0) : colour;
  const int32_t tableFirst = -mRowOffset;
  const int32_t tableEnd = mRowsNeeded - mRowOffset;
  if (e.firstRow >= tableEnd || e.endRow <= tableFirst) return;  // outside the row table
  const int32_t bucket = std::max(e.firstRow, tableFirst) + mRowOffset;
  e.nextInBucket = mRowBuckets[size_t(bucket)];
  mEdges.push_back(e);
  mRowBuckets[size_t(bucket)] = int32_t(mEdges.size()) - 1;
  mMinRow = std::min(mMinRow, std::max(e.firstRow, tableFirst));
  mMaxRow = std::max(mMaxRow, std::min(e.endRow, tableEnd) - 1);
}

void TKsMiniVecDraw::AddStroke(float x0, float y0, float x1, float y1, int32_t which) {
  // A capsule of radius w pixels around the transformed segment, drawn counter-clockwise so
  // that overlapping capsules add up under the winding rule.
  Transform(x0, y0);
  Transform(x1, y1);
  const float w = strokeWidth[which];
  const float r = std::fabs(w) * 4.0f;
  float dx = x1 - x0, dy = y1 - y0;
  const float len = std::sqrt(dx * dx + dy * dy);
  if (len > 0.0f) {
    dx /= len;
    dy /= len;
  } else {
    dx = 1.0f;
    dy = 0.0f;
  }
  const int32_t capSteps = r <= 8.0f ? 2 : (r <= 16.0f ? 4 : 6);  // 3, 5 or 7 points
  TVec2 points[16];
  int32_t count = 0;
  const float base = std::atan2(dy, dx);
  const float pi = 3.14159265358979f;
  // Cap around the end: from the left normal through the direction to the right normal.
  for (int32_t k = 0; k <= capSteps; ++k) {
    const float a = base + pi / 2.0f - pi * float(k) / float(capSteps);
    points[count++] = TVec2(x1 + r * std::cos(a), y1 + r * std::sin(a));
  }
  for (int32_t k = 0; k <= capSteps; ++k) {
    const float a = base - pi / 2.0f - pi * float(k) / float(capSteps);
    points[count++] = TVec2(x0 + r * std::cos(a), y0 + r * std::sin(a));
  }
  for (int32_t k = 0; k < count; ++k) {
    const TVec2& a = points[k];
    const TVec2& b = points[(k + 1) % count];
    AddEdge(a.x, a.y, b.x, b.y, 1, uint8_t(which), false);
  }
}

void TKsMiniVecDraw::ScanConvert() {
  if (mMinRow > mMaxRow) return;
  std::vector<int32_t>& active = mActive;
  std::vector<std::pair<float, int32_t>>& crossings = mCrossings;
  active.clear();
  int32_t pendingRow = FloorDiv(mMinRow, 4);
  bool rowOpen = false;
  for (int32_t r = mMinRow; r <= mMaxRow; ++r) {
    const int32_t pixelRow = FloorDiv(r, 4);
    if (rowOpen && pixelRow != pendingRow) {
      FlushPixelRow(pendingRow);
      rowOpen = false;
    }
    pendingRow = pixelRow;
    const int32_t bucket = r + mRowOffset;
    for (int32_t e = mRowBuckets[size_t(bucket)]; e >= 0; e = mEdges[size_t(e)].nextInBucket) {
      active.push_back(e);
    }
    mRowBuckets[size_t(bucket)] = -1;
    active.erase(std::remove_if(active.begin(), active.end(),
                                [&](int32_t e) { return mEdges[size_t(e)].endRow <= r; }),
                 active.end());
    if (active.empty()) continue;
    const float sample = float(r) + 0.5f;
    crossings.clear();
    for (int32_t e : active) {
      const Edge& edge = mEdges[size_t(e)];
      crossings.emplace_back(edge.xTop + (sample - edge.yTop) * edge.dxdy, e);
    }
    std::sort(crossings.begin(), crossings.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });

    int32_t layerState[4] = {0, 0, 0, 0};
    int32_t spanStart = 0;
    int32_t spanSlot = -1;
    for (const auto& [xf, e] : crossings) {
      const int32_t x = RoundHalfAway(xf);
      if (spanSlot >= 0) AddSpanCoverage(mClassOfSlot[spanSlot], spanStart, x);
      const Edge& edge = mEdges[size_t(e)];
      if (edge.layer < 2) {
        layerState[edge.layer] += edge.colour ? 1 : -1;
      } else {
        layerState[edge.layer] = layerState[edge.layer] != 0 ? 0 : edge.colour;
      }
      spanSlot = -1;
      for (int32_t l = mLayerCount - 1; l >= 0; --l) {
        if (layerState[l] != 0) {
          spanSlot = l == 0 ? 255 : (l == 1 ? 254 : layerState[l]);
          break;
        }
      }
      spanStart = x;
    }
    rowOpen = true;
    if ((r & 3) == 3) {
      FlushPixelRow(pixelRow);
      rowOpen = false;
    }
  }
  if (rowOpen) FlushPixelRow(pendingRow);
  // Leave the row table empty for the next glyph (also buckets of rows never reached).
  for (const Edge& e : mEdges) {
    const int32_t first = std::max(e.firstRow, -mRowOffset) + mRowOffset;
    if (first >= 0 && first < int32_t(mRowBuckets.size())) mRowBuckets[size_t(first)] = -1;
  }
}

void TKsMiniVecDraw::AddSpanCoverage(int32_t colourClass, int32_t x0, int32_t x1) {
  if (x1 <= x0) return;
  std::vector<int32_t>& buffer = mCoverage[colourClass];
  const int32_t origin = (kCoverageColumns / 2) * 4;
  auto add = [&](int32_t x, int32_t sign) {
    const int32_t q = x + origin;
    if (q < 0) {
      buffer[0] += 4 * sign;
      mMinColumn = 0;
      return;
    }
    if (q >= kCoverageColumns * 4) return;
    const int32_t col = q / 4;
    const int32_t frac = q % 4;
    buffer[size_t(col)] += (4 - frac) * sign;
    buffer[size_t(col) + 1] += frac * sign;
    mMinColumn = std::min(mMinColumn, col);
    mMaxColumn = std::max(mMaxColumn, col + 1);
  };
  add(x0, 1);
  add(x1, -1);
  mRowUsed[colourClass] = true;
}

void TKsMiniVecDraw::FlushPixelRow(int32_t pixelRow) {
  const int32_t last = std::min(mMaxColumn, kCoverageColumns - 1);
  for (int32_t c = 0; c < 4; ++c) {
    if (!mRowUsed[c]) continue;
    std::vector<int32_t>& buffer = mCoverage[c];
    int32_t sum = 0;
    int32_t runStart = -1;
    int32_t runValue = 0;
    for (int32_t col = mMinColumn; col <= last + 1; ++col) {
      sum += buffer[size_t(col)];
      buffer[size_t(col)] = 0;
      const int32_t value = col <= last ? sum : 0;
      if (value != runValue) {
        if (runValue > 0) EmitSegment(c, runValue, runStart, col - 1, pixelRow);
        runStart = col;
        runValue = value;
      }
    }
    buffer[size_t(last) + 1] = 0;
    mRowUsed[c] = false;
  }
  mMinColumn = kCoverageColumns - 1;
  mMaxColumn = 0;
}

void TKsMiniVecDraw::EmitSegment(int32_t colourClass, int32_t coverage, int32_t col0,
                                 int32_t col1, int32_t pixelRow) {
  const int32_t half = kCoverageColumns / 2;
  if (mRecording) {
    Record(RunEntry{int16_t(col0 - half), int16_t(col1 - half), int16_t(pixelRow),
                    uint8_t(std::min(coverage, 255) - 1), uint8_t(colourClass)});
  }
  if (!mEmitLines) return;
  if (mQuadCount > 0) FlushQuads();
  const TColor colour = mRamp32[colourClass][std::min(coverage, 32) - 1];
  const float x = float(mPenPixelX + mGlyphPixelX);
  const float y = float(mPenPixelY + mGlyphPixelY + pixelRow) + lineOffsetY;
  if (mVertexCount + 2 > mBatchCapacity) FlushVertices();
  mBatch[mVertexCount++] = TKsVecVertex{x + float(col0 - half) + lineOffsetX1, y, 0.1f, 0.5f,
                                        colour.GetValue(), 0.0f, 0.0f};
  mBatch[mVertexCount++] = TKsVecVertex{x + float(col1 - half) + lineOffsetX2, y, 0.1f, 0.5f,
                                        colour.GetValue(), 0.0f, 0.0f};
}

void TKsMiniVecDraw::Record(const RunEntry& entry) {
  if (mBlockUsed >= kBlockEntries) {
    mBlocks.push_back(std::make_unique<Block>());
    mBlockUsed = 0;
  }
  mBlocks.back()->entries[mBlockUsed++] = entry;
}

void TKsMiniVecDraw::ReplayCached(int32_t block, int32_t entry) {
  const int32_t half = kCoverageColumns / 2;
  for (;;) {
    if (entry >= kBlockEntries) {
      ++block;
      entry = 0;
    }
    if (block >= int32_t(mBlocks.size())) return;
    const RunEntry& e = mBlocks[size_t(block)]->entries[entry++];
    if (e.coverage == 0xFF) return;
    EmitSegment(e.colourClass, int32_t(e.coverage) + 1, int32_t(e.x0) + half,
                int32_t(e.x1) + half, e.y);
  }
}

int32_t TKsMiniVecDraw::GetCacheEntryCount() const {
  if (mBlocks.empty()) return 0;
  return int32_t(mBlocks.size() - 1) * kBlockEntries + mBlockUsed;
}

void TKsMiniVecDraw::ClearGlyphCache() {
  ResetAtlas();
  mAtlasGlyphs.clear();
  mBuckets.assign(kCacheBuckets, -1);
  mKeys.clear();
  mBlocks.clear();
  mBlockUsed = 0;
  mCachedKeys = 0;
}

// ---------------------------------------------------------------------------------------------
// Glyph atlas

bool TKsMiniVecDraw::ScreenQuads() const {
  return mPixels == nullptr && mTarget == nullptr && !mCalibrating && !mAtlasFailed &&
         (gBackend.drawLines == nullptr || gBackend.drawTriangles != nullptr);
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
  if (gBackend.drawTriangles == nullptr) {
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
  if (gBackend.drawTriangles == nullptr) {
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
  if (gBackend.drawTriangles != nullptr) {
    gBackend.drawTriangles(mQuads.data(), mQuadCount);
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

// ---------------------------------------------------------------------------------------------
// Output

void TKsMiniVecDraw::FlushVertices() {
  if (mVertexCount == 0) return;
  if (mPixels != nullptr) {
    WriteTargetPixels();
  } else if (mTarget == nullptr) {
    if (gBackend.drawLines != nullptr) {
      gBackend.drawLines(mBatch, mVertexCount);
    } else {
      mVertexArray->SetCount(mVertexCount);
      TRenderer::Instance()->DrawVertices(2, *mVertexArray);
    }
  }
  mVertexCount = 0;
}

void TKsMiniVecDraw::WriteTargetPixels() {
  for (int32_t v = 0; v + 1 < mVertexCount; v += 2) {
    const TKsVecVertex& a = mBatch[v];
    const TKsVecVertex& b = mBatch[v + 1];
    const int32_t row = RoundHalfAway(a.y - lineOffsetY);
    if (row < 0 || row >= mTargetHeight) continue;
    const int32_t c0 = std::max(RoundHalfAway(a.x - lineOffsetX1), 0);
    const int32_t c1 = std::min(RoundHalfAway(b.x - lineOffsetX2), mTargetWidth - 1);
    uint32_t* line = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(mPixels) +
                                                 int64_t(row) * mPitchBytes);
    const TColor src(a.colour);
    const int32_t sa = src.GetAlpha();
    for (int32_t x = c0; x <= c1; ++x) {
      const TColor dst(line[x]);
      if (copyMode) {
        line[x] = src.GetValue();
      } else if (mergeMode) {
        if (sa == 0) continue;
        const int32_t da = dst.GetAlpha();
        const int32_t total = sa + da;
        auto mix = [&](int s, int d) { return (s * sa + d * da) / total; };
        line[x] = TColor(mix(src.GetRed(), dst.GetRed()), mix(src.GetGreen(), dst.GetGreen()),
                         mix(src.GetBlue(), dst.GetBlue()), std::min(255, total))
                      .GetValue();
      } else {
        auto over = [&](int s, int d) { return (s * sa + d * (255 - sa)) / 255; };
        line[x] = TColor(over(src.GetRed(), dst.GetRed()), over(src.GetGreen(), dst.GetGreen()),
                         over(src.GetBlue(), dst.GetBlue()), dst.GetAlpha())
                      .GetValue();
      }
    }
  }
}

}  // namespace QM50
