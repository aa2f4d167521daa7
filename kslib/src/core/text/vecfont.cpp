/*
 * Opens a font held as one block of bytes: a header, a table of fixed-size glyph records and the
 * stroke programs those records point to. The constructor runs Validate over the whole block
 * first, and later lookups rely on that instead of checking offsets again. It then copies out the
 * code points and works out the line metrics and a fit scale per glyph. FindGlyph turns a code
 * point into an index, which the other accessors take; they answer a neutral value for an index
 * out of range, so its -1 can be passed straight on.
 */
#include "core/text/vecfont.h"

#include <cstring>

#include "core/base/debuglog.h"

namespace QM50 {

namespace {

// Little-endian, read byte by byte so records need no alignment: bytes 34 12 (hex) give 0x1234.
uint16_t ReadU16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
int16_t ReadS16(const uint8_t* p) { return int16_t(ReadU16(p)); }
uint32_t ReadU32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

// Walks one stroke program starting at offset; false with a reason when it is not drawable.
bool CheckProgram(const uint8_t* data, int32_t size, uint32_t offset, const char** reason) {
  if (offset >= uint32_t(size)) {
    *reason = "stroke program offset outside the file";
    return false;
  }
  // 64 bits wide, so adding operand lengths near the end of a huge file cannot overflow.
  int64_t pos = offset;
  int layers = 0;
  int colorsDefined = 0;
  int colorBase = 0;
  for (;;) {
    if (pos >= size) {
      *reason = "stroke program runs past the end of the file";
      return false;
    }
    const uint8_t op = data[pos];
    int operandBytes = 0;
    switch (op) {
      case TVecFont::kOpNewLayer:
        if (++layers > 1) {
          *reason = "stroke program starts more than one extra fill layer";
          return false;
        }
        // Colour numbers in the new layer count on from those defined before it: after two
        // definitions, colour 1 is checked as slot 3.
        colorBase = colorsDefined;
        break;
      case TVecFont::kOpColorA:
      case TVecFont::kOpColorB:
        operandBytes = 1;
        break;
      case TVecFont::kOpMove:
      case TVecFont::kOpLine:
        operandBytes = 4;
        break;
      case TVecFont::kOpCurve:
        operandBytes = 8;
        break;
      case TVecFont::kOpDefineColor:
        operandBytes = 3;
        if (++colorsDefined > TVecFont::kMaxColorSlot) {
          *reason = "stroke program defines too many colours";
          return false;
        }
        break;
      case TVecFont::kOpEnd:
        return true;
      default:
        *reason = "unknown stroke operation";
        return false;
    }
    // Must come before the operand is read below. In a 100-byte file a move (1 + 4 bytes) fits at
    // 95 but not at 96.
    if (pos + 1 + operandBytes > size) {
      *reason = "stroke operation cut short by the end of the file";
      return false;
    }
    if ((op == TVecFont::kOpColorA || op == TVecFont::kOpColorB) && data[pos + 1] != 0 &&
        colorBase + data[pos + 1] > TVecFont::kMaxColorSlot) {
      *reason = "stroke program uses a colour number out of range";
      return false;
    }
    pos += 1 + operandBytes;
  }
}

}  // namespace

bool TVecFont::Validate(const uint8_t* data, int32_t size, const char** reason) {
  const char* unused = nullptr;
  if (reason == nullptr) reason = &unused;
  if (data == nullptr || size < 4 || std::memcmp(data, "MVC4", 4) != 0) {
    *reason = "no MVC4 signature";
    return false;
  }
  if (size < kHeaderSize) {
    *reason = "header cut short";
    return false;
  }
  const int64_t count = ReadU16(data + 4);
  if (kHeaderSize + count * kRecordSize > size) {
    *reason = "glyph table runs past the end of the file";
    return false;
  }
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t* rec = data + kHeaderSize + i * kRecordSize;
    // FindGlyph's binary search needs this order. Equal neighbours pass, and a search may then
    // land on either one.
    if (i > 0 && ReadU32(rec) < ReadU32(rec - kRecordSize)) {
      *reason = "glyph table not sorted by code point";
      return false;
    }
    if (!CheckProgram(data, size, ReadU32(rec + 14), reason)) return false;
  }
  return true;
}

TVecFont::TVecFont(std::unique_ptr<uint8_t[]> data, int32_t size, const str& name)
    : mData(std::move(data)), mSize(mData ? size : 0) {
  const char* reason = nullptr;
  if (!Validate(mData.get(), mSize, &reason)) {
    DebugLog(str::Format("Font refused, it has no glyphs: %s (%s)", name, reason));
    return;
  }
  mGlyphCount = ReadU16(mData.get() + 4);
  mCodes.reset(new uint32_t[size_t(mGlyphCount) + 1]);
  mFitScales.reset(new float[size_t(mGlyphCount) + 1]);
  for (int32_t i = 0; i < mGlyphCount; ++i) mCodes[i] = ReadU32(Record(i));

  // Y grows downward, so the top of the W is negative and is negated to give a height.
  const int32_t w = FindGlyph('W');
  mAscent = w >= 0 ? -GetYMin(w) : 0.0f;
  mDescent = 0.0f;
  // The sorted table lets the loop stop at the first code point beyond ASCII. The underscore is
  // left out, so it cannot deepen the line.
  for (int32_t i = 0; i < mGlyphCount && mCodes[i] < 128; ++i) {
    if (mCodes[i] != '_' && GetYMax(i) > mDescent) mDescent = GetYMax(i);
  }

  const float upRoom = mAscent + GetTopMargin();
  const float downRoom = mDescent + GetBottomMargin();
  for (int32_t i = 0; i < mGlyphCount; ++i) {
    // A font whose line box is empty has nothing to fit into; its glyphs keep scale 1.
    const float rUp = upRoom > 0.0f ? -GetYMin(i) / upRoom : 0.0f;
    const float rDown = downRoom > 0.0f ? GetYMax(i) / downRoom : 0.0f;
    // The worse overshoot decides: with 10 units of room above, a glyph reaching up 12.5 gives
    // 1.25 and is scaled by 0.8.
    const float r = rUp > rDown ? rUp : rDown;
    mFitScales[i] = r > 1.0f ? 1.0f / r : 1.0f;
  }
}

TVecFont::~TVecFont() = default;

int32_t TVecFont::FindGlyph(uint32_t codePoint) const {
  int32_t lo = 0;
  int32_t hi = mGlyphCount - 1;
  while (lo <= hi) {
    const int32_t mid = lo + (hi - lo) / 2;
    if (mCodes[mid] == codePoint) return mid;
    if (mCodes[mid] < codePoint) {
      lo = mid + 1;
    } else {
      hi = mid - 1;
    }
  }
  return -1;
}

// Does no range check; callers check the index first.
const uint8_t* TVecFont::Record(int32_t index) const {
  return mData.get() + kHeaderSize + int64_t(index) * kRecordSize;
}

float TVecFont::Field(int32_t index, int offset) const {
  if (index < 0 || index >= mGlyphCount) return 0.0f;
  // Stored as signed 1/128 units: 320 reads as 2.5, -64 as -0.5.
  return float(ReadS16(Record(index) + offset)) / 128.0f;
}

float TVecFont::GetFitScale(int32_t index) const {
  if (index < 0 || index >= mGlyphCount) return 1.0f;
  return mFitScales[index];
}

const uint8_t* TVecFont::GetProgram(int32_t index) const {
  if (index < 0 || index >= mGlyphCount) return nullptr;
  // Points into mData, so it lives no longer than the font.
  return mData.get() + ReadU32(Record(index) + 14);
}

}  // namespace QM50
