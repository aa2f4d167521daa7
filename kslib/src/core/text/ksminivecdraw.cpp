/*
 * Manages the shared text drawer, its colours and its destination, and measures the offsets with
 * which the device lights exactly the wanted pixels. BeginText or BeginTextOnPixels sets the pen
 * and flushes the old destination when it changes. Spans gather as vertex pairs in mBatch until
 * FlushVertices draws them on the screen or has them blended into memory. The line offsets are
 * part of each vertex and are taken off again for memory targets, so they must not change while
 * vertices wait. After a device reset, FrameStarts runs the owed calibration.
 */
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

#include "core/text/ksminivecdraw_shared.h"

namespace QM50 {

using minivec::kPenLimit;
using minivec::RoundHalfAway;

namespace {

TKsMiniVecDraw* gInstance = nullptr;
TKsVecDrawBackend gBackend;
int32_t gCalibrations = 0;
// A calibration owed after a device reset, and the frames still to start before it runs.
bool gCalibrationOwed = false;
int32_t gFramesBeforeCalibration = 0;

// The whole-pixel part and the quarter-pixel remainder of a pen coordinate.
void SplitPen(float v, int32_t& pixel, int32_t& sub) {
  // The NaN test and the clamp come before the casts, because converting NaN or an out-of-range
  // float to an integer is undefined.
  if (!(v == v)) v = 0.0f;
  v = v > kPenLimit ? kPenLimit : (v < -kPenLimit ? -kPenLimit : v);
  // Both casts cut toward zero, so a negative pen has a remainder of zero or below: 10.6 gives
  // pixel 10 and sub 2, -1.5 gives pixel -1 and sub -2.
  pixel = int32_t(v);
  sub = int32_t(v * 4.0f) % 4;
}

}  // namespace

TKsVecDrawBackend& minivec::Backend() { return gBackend; }

TKsMiniVecDraw* TKsMiniVecDraw::Instance() {
  if (gInstance == nullptr) {
    gInstance = new TKsMiniVecDraw();
    // A drawer made while a calibration is owed waits for that one instead of being measured
    // twice.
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
  // Slots 255, 254 and 1 have a colour class of their own; all the others share class 2.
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
  // Empties the shared pointer first, so that a later refill of the atlas cannot reach the deleted
  // drawer.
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
  // With A = 255 the four steps come out as 16, 39, 72 and 127.
  for (int k = 0; k < 4; ++k) mRamp4[slot][k] = TColor(r, g, b, (A * steps[k]) / 256);
  // The class colour and the 32-step ramp belong to the class, not the slot, so among the slots of
  // class 2 the one set last decides them.
  mClassColour[mClassOfSlot[slot]] = TColor(r, g, b, A);
  TColor* ramp = mRamp32[mClassOfSlot[slot]];
  for (int n = 0; n < 32; ++n) {
    // The ramp climbs over the first 16 entries and is flat after them: A = 255 gives 15 at n = 0,
    // 127 at n = 7 and 255 at n = 15.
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
  // The second test catches the move from caller-owned pixels to the screen, where the old and the
  // new target are both null.
  if (target != mTarget || (target == nullptr && mPixels != nullptr)) {
    Flush();
    mTarget = target;
    if (target != nullptr) {
      uint32_t* pixels = nullptr;
      int32_t pitch = 0;
      // If the lock fails, mTarget is set but mPixels stays null, and FlushVertices then drops the
      // spans.
      if (target->Lock(&pixels, &pitch, mClearOnLock ? TTexture::kLockDiscard
                                                     : TTexture::kLockReadWrite) &&
          pixels != nullptr) {
        mPixels = pixels;
        mPitchBytes = pitch * 4;
        mTargetWidth = int32_t(target->GetWidth());
        mTargetHeight = int32_t(target->GetHeight());
        mTargetLocked = true;
        if (mClearOnLock) {
          // Cleared row by row, because the pitch may be wider than the texture and the padding is
          // left alone.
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
    // The caller owns these pixels, so ReleaseTarget must not unlock anything for them.
    mTargetLocked = false;
  }
  SplitPen(x, mPenPixelX, mPenSubX);
  SplitPen(y, mPenPixelY, mPenSubY);
  return true;
}

void TKsMiniVecDraw::ReleaseTarget() {
  // Remembered before the fields are cleared; the windows are invalidated only when a texture was
  // really unlocked, after the drawer has let go of it.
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
  // Waiting vertices need mPixels and the target size, so they go out before the target is
  // released.
  FlushVertices();
  FlushQuads();
  if (mPixels != nullptr || mTarget != nullptr) ReleaseTarget();
}

void TKsMiniVecDraw::CalibrateText() {
  // Cleared before Instance() is called, which would otherwise skip the calibration of a new
  // drawer.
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
  // With a count of 1 the first frame start only counts down and the second one calibrates.
  if (gFramesBeforeCalibration > 0) {
    --gFramesBeforeCalibration;
    return;
  }
  CalibrateText();
}

bool TKsMiniVecDraw::CalibrationOwed() { return gCalibrationOwed; }

// The x values are quarter pixels and the row is whole pixels; both end columns belong to the
// span.
void TKsMiniVecDraw::DrawTestSpan(int32_t x0, int32_t x1, int32_t pixelRow) {
  const TColor colour = mRamp4[0][3];
  const float y = float(mPenPixelY + pixelRow) + lineOffsetY;
  // Makes room for both vertices at once, so a pair is never split between two batches.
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
  // Without a render target the offsets and the atlas stay as they were.
  if (texture == nullptr || !renderer->BeginRenderTarget(texture)) {
    mCalibrating = false;
    return;
  }
  const bool entered2d = renderer->Begin2d();
  renderer->FillRect(TRect(0, 0, 800, 10), TVec4(0, 0, 0, 1));
  // This overwrites slot 0 and the ramp of its class, so callers set their colours again before
  // drawing text.
  SetColorSlot(0, TVec4(1, 1, 1, 1), 1.0f);
  BeginText(0.0f, 0.0f, nullptr);
  for (int32_t e = 0; e < 128; ++e) {
    // The number e packs the three offsets: e = 77 gives x1 = -0.75 (77 / 8 = 9, 9 % 4 = 1), x2 =
    // 0.25 (77 % 8 = 5) and y = 0.5 (77 / 32 = 2).
    lineOffsetX1 = float((e / 8) % 4) / 4.0f - 1.0f;
    lineOffsetX2 = float(e % 8) / 4.0f - 1.0f;
    lineOffsetY = float(e / 32) / 4.0f;
    // Each combination has four columns to itself. For e = 2 the spans cover column 9 on row 1,
    // column 10 on row 2 and columns 9 to 11 on row 5.
    DrawTestSpan(4 + 16 * e, 7 + 16 * e, 1);
    DrawTestSpan(8 + 16 * e, 11 + 16 * e, 2);
    // One-pixel spans alone accept offsets under which longer spans lose pixels (a reversed
    // line still lights its start pixel on some drivers): a three-pixel span must light
    // exactly its pixels too. Neighbouring combinations use rows 5 and 7 in turn, so one
    // combination's span never runs into the next one's pixels.
    DrawTestSpan(4 + 16 * e, 15 + 16 * e, 5 + 2 * (e % 2));
  }
  // The last spans must be drawn before the render target ends and is read back.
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
      // The first column of this combination's spans, the same as (4 + 16 * e) / 4.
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
      // The first two samples are the pixels that must be lit; the other six are neighbours that
      // must stay dark.
      bool pass = lit(seen[0]) && lit(seen[1]);
      for (int k = 2; k < 8; ++k) pass = pass && !lit(seen[k]);
      const int32_t r = 5 + 2 * (e % 2);
      pass = pass && lit(at(p, r)) && lit(at(p + 1, r)) && lit(at(p + 2, r)) && !lit(at(p - 1, r)) &&
             !lit(at(p + 3, r)) && !lit(at(p + 1, r - 1)) && !lit(at(p + 1, r + 1));
      if (!pass) continue;
      if (debug) DebugLog(str::Format("TEXT CALIBRATION SUCCESS: %f %f %f", x1, x2, y));
      const uint64_t sum = uint64_t(seen[0]) + uint64_t(seen[1]);
      // Among passing combinations the one with the largest pixel sum wins, and a tie keeps the
      // earlier one. The sum is 64 bits wide because two 32-bit pixels can overflow 32 bits.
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
    // Fixed offsets for when no combination passed or the texture could not be locked.
    lineOffsetX1 = lineOffsetX2 = -0.75f;
    lineOffsetY = 0.25f;
    // More than 75 of the 128 combinations lit nothing. The capacity test limits this to one
    // retry, since the second run already has 64.
    if (dark > 75 && mBatchCapacity != 64) {
      // Some drivers draw nothing from large line batches: try again with small ones.
      mBatchCapacity = 64;
      mCalibrating = false;
      Calibrate();
      // The inner run has set the offsets and reset the atlas.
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
// Output

void TKsMiniVecDraw::FlushVertices() {
  if (mVertexCount == 0) return;
  // Memory targets are blended here and screen spans go to the backend or the renderer. The batch
  // is emptied in each case.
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
    // Taking the offsets off again gives back the whole pixel: column 12 stored as 11.25 with an
    // offset of -0.75 is 12 again.
    const int32_t row = RoundHalfAway(a.y - lineOffsetY);
    if (row < 0 || row >= mTargetHeight) continue;
    // Clipping to the target can leave c0 above c1, and then the loop writes nothing.
    const int32_t c0 = std::max(RoundHalfAway(a.x - lineOffsetX1), 0);
    const int32_t c1 = std::min(RoundHalfAway(b.x - lineOffsetX2), mTargetWidth - 1);
    uint32_t* line = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(mPixels) +
                                                 int64_t(row) * mPitchBytes);
    const TColor src(a.colour);
    const int32_t sa = src.GetAlpha();
    for (int32_t x = c0; x <= c1; ++x) {
      const TColor dst(line[x]);
      // Copy mode wins over merge mode and replaces the pixel, alpha included.
      if (copyMode) {
        line[x] = src.GetValue();
      } else if (mergeMode) {
        // A transparent source changes nothing, and skipping it keeps total above zero for the
        // division.
        if (sa == 0) continue;
        const int32_t da = dst.GetAlpha();
        const int32_t total = sa + da;
        // Averages the colours by their alphas: source 255 at alpha 128 over 0 at alpha 64 gives
        // 255 * 128 / 192 = 170, and the stored alpha is 192.
        auto mix = [&](int s, int d) { return (s * sa + d * da) / total; };
        line[x] = TColor(mix(src.GetRed(), dst.GetRed()), mix(src.GetGreen(), dst.GetGreen()),
                         mix(src.GetBlue(), dst.GetBlue()), std::min(255, total))
                      .GetValue();
      } else {
        // The weights add up to 255: source 255 at alpha 127 over 0 gives 127. The target keeps
        // its own alpha.
        auto over = [&](int s, int d) { return (s * sa + d * (255 - sa)) / 255; };
        line[x] = TColor(over(src.GetRed(), dst.GetRed()), over(src.GetGreen(), dst.GetGreen()),
                         over(src.GetBlue(), dst.GetBlue()), dst.GetAlpha())
                      .GetValue();
      }
    }
  }
}

}  // namespace QM50
