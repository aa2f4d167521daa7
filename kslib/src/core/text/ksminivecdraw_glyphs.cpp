// The text drawer's rasteriser: glyph stroke programs run into strokes, scan-converted at 4 x 4
// samples a pixel into coverage spans, and the spans cached per glyph, phase and transform.

#include "core/text/ksminivecdraw.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/text/ksminivecdraw_shared.h"

namespace QM50 {

using minivec::FloorDiv;
using minivec::kPenLimit;
using minivec::RoundHalfAway;

namespace {

// Joins two bytes, low byte first, so a program needs no alignment. The bytes 80 FF give -128,
// which becomes -1.0 once RunProgram divides by 128.
int16_t ReadS16(const uint8_t* p) { return int16_t(uint16_t(p[0] | p[1] << 8)); }

// A sane quarter-pixel coordinate: glyph geometry never comes near this.
constexpr float kCoordLimit = 1.0e6f;

}  // namespace

// The floats are compared exactly, because cached spans fit one transform and one pair of stroke
// widths. The block, entry and next fields say where a glyph's spans lie and take no part.
bool TKsMiniVecDraw::CacheKey::Matches(const CacheKey& o) const {
  return program == o.program && phaseX == o.phaseX && phaseY == o.phaseY &&
         scaleX == o.scaleX && scaleY == o.scaleY && stroke0 == o.stroke0 &&
         stroke1 == o.stroke1 && italic == o.italic && cos == o.cos && sin == o.sin;
}

// Draws one glyph at a quarter-pixel position. The position splits into a whole pixel and a phase
// of 0 to 3; the phase goes into the cache key, so one recording serves every whole-pixel
// position. A hit replays the recorded spans; a miss rasterises the glyph and records it under a
// new key.
void TKsMiniVecDraw::DrawGlyph(const uint8_t* program, int32_t x, int32_t y) {
  if (program == nullptr) return;
  const int64_t limit = int64_t(kPenLimit);
  if (x > limit || x < -limit || y > limit || y < -limit) return;  // far off any target
  x += mPenSubX;
  y += mPenSubY;
  // Floor division keeps the phase in 0 to 3 left of the origin too: x = -3 gives pixel -1 and
  // phase 1.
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
  // The spans will start at the next free entry. If the last block is full, this entry equals
  // kBlockEntries; Record then opens a new block, and the readers step to its entry 0 in the same
  // way.
  key.block = int32_t(mBlocks.size()) - 1;
  key.entry = mBlockUsed;
  key.next = mBuckets[size_t(bucket)];
  mKeys.push_back(key);
  // Kept parallel to mKeys: one index addresses both, so the two grow and are cleared together.
  mAtlasGlyphs.emplace_back();
  mBuckets[size_t(bucket)] = int32_t(mKeys.size()) - 1;
  ++mCachedKeys;
  mRecording = true;
  mEmitLines = !quads;  // the quads are made from the recorded spans below

  // Row table: enough sub-rows for any glyph at this scale, the origin in the middle.
  const float rows = (std::fabs(scaleY) + 1.0f) * 1024.0f;
  // With scaleY = 1 this gives 2048 sub-rows, -1024 to 1023 around the origin. The comparison also
  // sends a NaN scale to the upper limit.
  mRowsNeeded = rows < 4.0e6f ? int32_t(rows) : 4000000;
  if (mRowsNeeded > int32_t(mRowBuckets.size())) {
    size_t size = mRowBuckets.size();
    while (int32_t(size) < mRowsNeeded) size *= 2;
    mRowBuckets.assign(size, -1);
  }
  mRowOffset = mRowsNeeded / 2;

  RunProgram(program);
  ScanConvert();
  // The end mark of the span list. Recorded spans store at most 254, so 0xFF cannot be mistaken
  // for coverage.
  Record(RunEntry{0, 0, 0, 0xFF, 0});
  mRecording = false;
  mEmitLines = true;
  // Comes after the end mark and after both flags are restored: placing the glyph walks the
  // finished list, and if the atlas cannot take it, EmitQuads replays the spans as lines, which
  // must be emitted and not recorded again.
  if (quads) EmitQuads(int32_t(mKeys.size()) - 1);
}

// The order matters: the italic lean is applied in glyph units, then the scale, then the rotation.
// The lean moves a point at y = -30 right by 10.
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

// Interprets a stroke program: one op byte, then its operands. Moves and lines steer a pen, and
// each segment becomes outline strokes and a fill edge for ScanConvert.
void TKsMiniVecDraw::RunProgram(const uint8_t* program) {
  mEdges.clear();
  // A first row above the last one marks an empty glyph, which ScanConvert tests before anything
  // else.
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
    // An edge carries a single colour slot; colourB counts where colourA is 0.
    const int32_t colour = colourA != 0 ? colourA : colourB;
    AddEdge(penX, penY, x, y, uint8_t(colour), uint8_t(mFillLayer), true);
    penX = x;
    penY = y;
  };
  // Slot 0 stays "no fill". Other numbers count from the current layer's base and stop at 253,
  // since ScanConvert uses 254 and 255 for the two strokes.
  auto slot = [&](uint8_t n) { return n == 0 ? 0 : std::min(base + int32_t(n), 253); };

  // Programs come from checked fonts; an unknown op still ends the program here.
  for (;;) {
    const uint8_t op = *p;
    // Starts the upper fill layer. Its colour numbers count from the colours defined so far: after
    // two colours, number 1 means slot 3. A repeated op 1 stays on layer 3 but moves the base
    // again.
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
      // The start point is saved because each call of edge moves the pen. The curve becomes three
      // chords; at t = 1/3 the start, control and end points weigh 4/9, 4/9 and 1/9.
      const float sx = penX, sy = penY;
      for (int k = 1; k <= 3; ++k) {
        const float t = float(k) / 3.0f, u = 1.0f - t;
        edge(u * u * sx + 2 * u * t * cx + t * t * ex, u * u * sy + 2 * u * t * cy + t * t * ey);
      }
      p += 9;
    } else if (op == 7) {
      // Beyond 253 colours the definition is dropped, but its bytes are still skipped so that the
      // next op is read from the right place.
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

// Clips a segment to the sample rows and files it under its first row. The phase is added after
// the transform, so it remains a plain screen offset. Fill edges arrive in glyph units, stroke
// edges already transformed.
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
  // Written as a negated test so that NaN coordinates are refused as well; they would fail every
  // comparison.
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
  // The end row is exclusive. An edge from 1.2 to 3.5 covers rows 1 and 2, so one that continues
  // from 3.5 takes row 3 and no row is crossed twice.
  e.endRow = int32_t(std::ceil(y1 - 0.5f));
  if (e.firstRow >= e.endRow) return;  // crosses no sample row
  e.dxdy = (x1 - x0) / (y1 - y0);
  e.layer = layer;
  // In the stroke layers this field holds the direction instead of a colour, for the winding count
  // in ScanConvert.
  e.colour = layer < 2 ? uint8_t(reversed ? 1 : 0) : colour;
  const int32_t tableFirst = -mRowOffset;
  const int32_t tableEnd = mRowsNeeded - mRowOffset;
  if (e.firstRow >= tableEnd || e.endRow <= tableFirst) return;  // outside the row table
  // An edge that starts above the table is filed under the table's first row. It keeps its true
  // top point, so its crossings do not shift.
  const int32_t bucket = std::max(e.firstRow, tableFirst) + mRowOffset;
  e.nextInBucket = mRowBuckets[size_t(bucket)];
  mEdges.push_back(e);
  mRowBuckets[size_t(bucket)] = int32_t(mEdges.size()) - 1;
  mMinRow = std::min(mMinRow, std::max(e.firstRow, tableFirst));
  mMaxRow = std::max(mMaxRow, std::min(e.endRow, tableEnd) - 1);
}

// The end points are transformed before the capsule is built, so the stroke width does not follow
// the glyph's scale.
void TKsMiniVecDraw::AddStroke(float x0, float y0, float x1, float y1, int32_t which) {
  // A capsule of radius w pixels around the transformed segment, drawn counter-clockwise so
  // that overlapping capsules add up under the winding rule.
  Transform(x0, y0);
  Transform(x1, y1);
  const float w = strokeWidth[which];
  const float r = std::fabs(w) * 4.0f;
  float dx = x1 - x0, dy = y1 - y0;
  const float len = std::sqrt(dx * dx + dy * dy);
  // A segment of no length gets a made-up direction and so becomes a round dot.
  if (len > 0.0f) {
    dx /= len;
    dy /= len;
  } else {
    dx = 1.0f;
    dy = 0.0f;
  }
  // Both caps together give at most 14 points, which must fit the array below.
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
    // The colour argument has no effect here, as AddEdge stores the direction for stroke layers.
    AddEdge(a.x, a.y, b.x, b.y, 1, uint8_t(which), false);
  }
}

// Walks the sample rows from top to bottom with a list of the edges each one crosses. Sorted
// crossings split a row into spans, and every four rows make one pixel row.
void TKsMiniVecDraw::ScanConvert() {
  if (mMinRow > mMaxRow) return;
  std::vector<int32_t>& active = mActive;
  std::vector<std::pair<float, int32_t>>& crossings = mCrossings;
  active.clear();
  int32_t pendingRow = FloorDiv(mMinRow, 4);
  bool rowOpen = false;
  for (int32_t r = mMinRow; r <= mMaxRow; ++r) {
    const int32_t pixelRow = FloorDiv(r, 4);
    // A pixel row can stay open when its shape ends early and a gap follows. It must go out before
    // coverage of a later row is added to the same buffers.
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
      // The span up to this crossing belongs to the state before it, so it is added before the
      // layer state changes.
      if (spanSlot >= 0) AddSpanCoverage(mClassOfSlot[spanSlot], spanStart, x);
      const Edge& edge = mEdges[size_t(e)];
      if (edge.layer < 2) {
        // Stroke layers count windings, so overlapping capsules stay filled; fill layers switch
        // between their colour and nothing at each edge.
        layerState[edge.layer] += edge.colour ? 1 : -1;
      } else {
        layerState[edge.layer] = layerState[edge.layer] != 0 ? 0 : edge.colour;
      }
      spanSlot = -1;
      // The highest layer that is inside wins: fills cover strokes, and stroke 1 covers stroke 0.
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

// Stores a span as differences that FlushPixelRow sums up. Quarters 5 to 10 add 3 and 1 to columns
// 1 and 2, then take 2 each from columns 2 and 3; the sums are 3, 2 and 0. Four full sample rows
// make 16.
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
    // May write one element past the last column, so each buffer needs kCoverageColumns + 1
    // elements.
    buffer[size_t(col) + 1] += frac * sign;
    mMinColumn = std::min(mMinColumn, col);
    mMaxColumn = std::max(mMaxColumn, col + 1);
  };
  add(x0, 1);
  add(x1, -1);
  mRowUsed[colourClass] = true;
}

// Turns the differences into coverage and merges neighbouring columns of equal value into one
// segment. The buffers are zeroed on the way, ready for the next pixel row.
void TKsMiniVecDraw::FlushPixelRow(int32_t pixelRow) {
  const int32_t last = std::min(mMaxColumn, kCoverageColumns - 1);
  for (int32_t c = 0; c < 4; ++c) {
    if (!mRowUsed[c]) continue;
    std::vector<int32_t>& buffer = mCoverage[c];
    int32_t sum = 0;
    int32_t runStart = -1;
    int32_t runValue = 0;
    // Goes one column past the last with the value forced to 0, which closes a run still open
    // there.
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
    // Coverage is stored less one, which keeps 0xFF free for the end mark; ReplayCached adds the
    // one back.
    Record(RunEntry{int16_t(col0 - half), int16_t(col1 - half), int16_t(pixelRow),
                    uint8_t(std::min(coverage, 255) - 1), uint8_t(colourClass)});
  }
  if (!mEmitLines) return;
  // Quads queued earlier are drawn first, so glyphs keep their order when lines and quads mix.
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

// Counts the end marks as well as the spans.
int32_t TKsMiniVecDraw::GetCacheEntryCount() const {
  if (mBlocks.empty()) return 0;
  return int32_t(mBlocks.size() - 1) * kBlockEntries + mBlockUsed;
}

// Keys hold program addresses, so this must run before the programs are freed. The atlas is reset
// first, which draws the quads still waiting for it.
void TKsMiniVecDraw::ClearGlyphCache() {
  ResetAtlas();
  mAtlasGlyphs.clear();
  mBuckets.assign(kCacheBuckets, -1);
  mKeys.clear();
  mBlocks.clear();
  mBlockUsed = 0;
  mCachedKeys = 0;
}

}  // namespace QM50
