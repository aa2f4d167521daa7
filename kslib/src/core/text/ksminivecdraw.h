#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/base/color.h"
#include "core/base/vec.h"

namespace QM50 {

class TTexture;
class TVertexArray;

// One vertex of the drawer's pre-transformed line list (28 bytes): screen position, depth 0.1,
// rhw 0.5, packed colour, texture coordinates.
struct TKsVecVertex {
  float x, y, z, rhw;
  uint32_t colour;
  float u, v;
};
static_assert(sizeof(TKsVecVertex) == 28, "vertex layout");

// Replaces the renderer's line-list drawing of screen text (tools and tests look at the spans
// this way); empty, the spans go to the renderer.
// Set alone, drawLines receives every screen span; with drawTriangles set too, glyphs go to
// drawTriangles as quads and only glyphs too large for the atlas go to drawLines.
struct TKsVecDrawBackend {
  // Draws count vertices as a line list (pairs) in screen pixels.
  void (*drawLines)(const TKsVecVertex* vertices, int32_t count) = nullptr;
  // Draws count vertices as a triangle list textured from the glyph atlas (GetGlyphAtlas).
  void (*drawTriangles)(const TKsVecVertex* vertices, int32_t count) = nullptr;
};

// The software rasteriser behind all text. It runs the stroke programs of vector-font glyphs
// at any scale, rotation and slant, with an optional outline stroke and bold stroke, samples
// each pixel at 4 x 4 points and emits the result as one-pixel-high coloured spans, blended
// straight into the pixels of a target. Rasterised glyphs are cached per quarter-pixel phase
// and transform as spans. For the screen the cached spans of a glyph are also written, once,
// into a glyph atlas texture (alpha = the coverage ramp, one piece per colour class), and each
// glyph is drawn as one pixel-aligned textured quad per piece, so a page of text is a few
// device draws; glyphs larger than the atlas are drawn as a line list of spans.
//
// Layers: 0 the outline stroke (colour slot 255), 1 the bold stroke (slot 254), 2 the glyph's
// fill, 3 a second fill layer a program may start; higher layers hide lower ones.
class TKsMiniVecDraw {
 public:
  static constexpr int32_t kBatchVertices = 256;
  static constexpr int32_t kCacheBuckets = 2039;
  static constexpr int32_t kBlockEntries = 8192;
  static constexpr int32_t kCoverageColumns = 3200;  // pixel columns -1600..1599 around the pen
  // The glyph atlas is kAtlasSize texels wide and starts kAtlasFirstHeight rows high; when
  // full it doubles its height (rows kept) up to kAtlasSize before it is emptied.
  static constexpr int32_t kAtlasSize = 1024;
  static constexpr int32_t kAtlasFirstHeight = 128;
  static constexpr int32_t kQuadVertices = 6 * 2048;

  static TKsMiniVecDraw* Instance();
  static void DestroyInstance();
  // The drawer when it exists, without creating it.
  static TKsMiniVecDraw* Peek();
  // Installs a replacement for the renderer's line drawing (see TKsVecDrawBackend).
  static void SetBackend(const TKsVecDrawBackend& backend);

  TKsMiniVecDraw();
  TKsMiniVecDraw(const TKsMiniVecDraw&) = delete;
  TKsMiniVecDraw& operator=(const TKsMiniVecDraw&) = delete;
  virtual ~TKsMiniVecDraw();

  // Sets a colour slot (0..255) from a colour whose alpha is multiplied by alpha.
  void SetColorSlot(int32_t slot, const TVec4& colour, float alpha);

  // Starts drawing at (x, y) pixels into target (null: the screen). Returns true.
  bool BeginText(float x, float y, const std::shared_ptr<TTexture>& target);
  // Starts drawing at (x, y) pixels into caller-owned packed ARGB pixels (a locked target).
  bool BeginTextOnPixels(float x, float y, uint32_t* pixels, int32_t width, int32_t height,
                         int32_t pitchPixels);
  // Draws one glyph program at (x, y) quarter pixels from the pen.
  void DrawGlyph(const uint8_t* program, int32_t x, int32_t y);
  // Draws what is batched and releases a target.
  void Flush();
  // Measures the line-vertex offsets against a render target (needs the renderer, outside a
  // frame's drawing); run when the drawer is made and after every device reset. Creates the
  // drawer when there is none.
  static void CalibrateText();
  // After a device reset: the calibration is owed and runs when the frame after the next one
  // starts (FrameStarts), so that its round trip through the device does not hold back the
  // first frame. Screen text is drawn from the glyph atlas and text written into pixels undoes
  // the offsets, so what that frame shows does not depend on them; a drawer made meanwhile
  // waits for the owed calibration.
  static void CalibrateTextAfterNextFrame();
  // Called as each frame starts, before anything is drawn: runs an owed calibration when due.
  static void FrameStarts();
  // Whether a calibration is owed.
  static bool CalibrationOwed();
  // How many calibrations ran in this process.
  static int32_t GetCalibrations();
  // Forgets every cached glyph (programs may be freed with their fonts).
  void ClearGlyphCache();

  int32_t GetCachedGlyphCount() const { return mCachedKeys; }
  int32_t GetBatchCapacity() const { return mBatchCapacity; }
  int32_t GetCacheEntryCount() const;
  // The texture screen glyphs are drawn from (null before the first screen glyph).
  std::shared_ptr<TTexture> GetGlyphAtlas() const { return mAtlas; }
  // How many times the atlas was emptied (full, cache cleared, calibrated).
  int32_t GetAtlasGeneration() const { return mAtlasGeneration; }

  // Settings callers change between glyphs.
  float scaleX = 1.0f;
  float scaleY = 1.0f;
  float cos = 1.0f;
  float sin = 0.0f;
  float strokeWidth[2] = {0.0f, 0.0f};  // outline, bold (pixels)
  bool italic = false;
  bool copyMode = false;
  bool mergeMode = false;

  float lineOffsetX1 = 0.25f;
  float lineOffsetX2 = 0.25f;
  float lineOffsetY = 0.25f;

 private:
  struct Edge {
    float xTop, yTop, xBottom, yBottom;  // quarter pixels relative to the glyph origin
    float dxdy;
    int32_t firstRow, endRow;            // sample rows crossed: firstRow <= r < endRow
    int32_t nextInBucket;
    uint8_t colour;                      // fill: slot; stroke: 1 when stored reversed
    uint8_t layer;
  };
  struct CacheKey {
    const uint8_t* program;
    uint8_t phaseX, phaseY;
    float scaleX, scaleY, stroke0, stroke1;
    uint8_t italic;
    float cos, sin;
    int32_t block, entry;
    int32_t next;  // next key in the bucket, -1 at the end
    bool Matches(const CacheKey& o) const;
  };
  struct RunEntry {
    int16_t x0, x1, y;
    uint8_t coverage;  // coverage - 1, or 0xFF at the end of a glyph
    uint8_t colourClass;
  };
  struct Block {
    RunEntry entries[kBlockEntries];
  };

  void RunProgram(const uint8_t* program);
  void AddEdge(float x0, float y0, float x1, float y1, uint8_t colour, uint8_t layer,
               bool transform);
  void AddStroke(float x0, float y0, float x1, float y1, int32_t which);
  void Transform(float& x, float& y) const;
  void ScanConvert();
  void AddSpanCoverage(int32_t colourClass, int32_t x0, int32_t x1);
  void FlushPixelRow(int32_t pixelRow);
  void EmitSegment(int32_t colourClass, int32_t coverage, int32_t col0, int32_t col1,
                   int32_t pixelRow);
  void Record(const RunEntry& entry);
  void ReplayCached(int32_t block, int32_t entry);
  bool ScreenQuads() const;
  bool PlaceInAtlas(int32_t key);
  bool GrowAtlas();
  bool BuildAtlasPieces(int32_t key);
  void ResetAtlas();
  // The atlas's texels are made again from the placed glyphs' cached spans whenever the device
  // needs them, so it keeps no memory copy of them once GL holds them. Set after every write.
  void LetAtlasCopyGo();
  // Paints the atlas of the width and height (rows packed) from the glyphs placed in it.
  bool RepaintAtlas(uint32_t* texels, uint32_t width, uint32_t height) const;
  void EmitQuads(int32_t key);
  void FlushQuads();
  void FlushVertices();
  void WriteTargetPixels();
  void ReleaseTarget();
  void Calibrate();
  void DrawTestSpan(int32_t x0, int32_t x1, int32_t pixelRow);

  // Pen.
  int32_t mPenPixelX = 0, mPenPixelY = 0;
  int32_t mPenSubX = 0, mPenSubY = 0;
  int32_t mGlyphPixelX = 0, mGlyphPixelY = 0;
  int32_t mPhaseX = 0, mPhaseY = 0;

  // Edges and rows.
  std::vector<Edge> mEdges;
  std::vector<int32_t> mRowBuckets;
  int32_t mRowsNeeded = 0;
  int32_t mRowOffset = 0;
  int32_t mMinRow = 99999, mMaxRow = -99999;
  int32_t mLayerCount = 3;
  std::vector<int32_t> mActive;                      // edges crossing the current sample row
  std::vector<std::pair<float, int32_t>> mCrossings;  // their x there, sorted

  // Colours.
  TColor mRamp4[256][4];
  TColor mRamp32[4][32];
  int32_t mClassOfSlot[256];
  int32_t mFillLayer = 2;

  // Coverage.
  std::vector<int32_t> mCoverage[4];
  bool mRowUsed[4] = {false, false, false, false};
  int32_t mMinColumn = kCoverageColumns - 1, mMaxColumn = 0;

  // Output.
  TKsVecVertex mBatch[kBatchVertices];
  int32_t mBatchCapacity = kBatchVertices;
  int32_t mVertexCount = 0;
  TVertexArray* mVertexArray = nullptr;  // the renderer's view of mBatch
  std::shared_ptr<TTexture> mTarget;
  uint32_t* mPixels = nullptr;
  int32_t mTargetWidth = 0, mTargetHeight = 0, mPitchBytes = 0;
  bool mTargetLocked = false;  // mPixels came from locking mTarget
  bool mClearOnLock = false;
  bool mCalibrating = false;

  // Screen glyph quads: per cached glyph its pieces in the atlas.
  struct AtlasPiece {
    int16_t u, v;           // texel corner in the atlas
    int16_t left, top;      // pixel offset from the glyph's pixel origin
    int16_t width, height;
    uint8_t colourClass;
  };
  struct AtlasGlyph {
    int32_t generation = -1;  // mAtlasGeneration when placed
    int32_t first = 0, count = 0;
  };
  TColor mClassColour[4];  // red, green, blue and alpha of each class's ramp
  std::shared_ptr<TTexture> mAtlas;
  // This drawer for the atlas's refill; emptied when the drawer goes.
  std::shared_ptr<const TKsMiniVecDraw*> mAtlasPainter;
  bool mAtlasFailed = false;
  int32_t mAtlasGeneration = 0;
  int32_t mShelfX = 0, mShelfY = 0, mShelfHeight = 0;
  int32_t mAtlasHeight = 0;      // rows of the atlas texture
  bool mAtlasTooLarge = false;  // the last glyph placed has a piece larger than the whole atlas
  std::vector<AtlasGlyph> mAtlasGlyphs;  // by key
  std::vector<AtlasPiece> mPieces;
  std::vector<TKsVecVertex> mQuads;
  int32_t mQuadCount = 0;
  TVertexArray* mQuadArray = nullptr;
  bool mEmitLines = true;

  // Glyph cache.
  std::vector<int32_t> mBuckets;
  std::vector<CacheKey> mKeys;
  std::vector<std::unique_ptr<Block>> mBlocks;
  int32_t mBlockUsed = 0;
  int32_t mCachedKeys = 0;
  bool mRecording = false;
};

}  // namespace QM50
