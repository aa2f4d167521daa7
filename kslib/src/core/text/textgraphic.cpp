/*
 * Lays out marked-up UTF-8 text as lines of runs, each run having one font, size, colour and
 * style. The constructor and the setters that change something rebuild the whole layout, which the
 * queries for extent, links and scrolling then read. While laying out, the pen moves in quarter
 * pixels; finished runs and lines hold whole pixels, apart from a fractional line offset. Fonts
 * come from a cache shared by all text objects, and characters the requested font lacks are taken
 * from the default font.
 */
#include "core/text/textgraphic.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <string>

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/fileindex.h"
#include "core/text/ksminivecdraw.h"
#include "core/base/appservices.h"
#include "core/render/renderer.h"
#include "core/text/vecfont.h"
#include "core/text/textgraphic_shared.h"

namespace QM50 {

using textgraphic::ClampToInt;
using textgraphic::kBuiltinFontName;
using textgraphic::kDefaultFontFile;
using textgraphic::kTagAlignment;
using textgraphic::kTagCountsAsGlyph;
using textgraphic::kTagCursor;
using textgraphic::kTagEndsLine;
using textgraphic::kTagTab;
using textgraphic::QuarterToPixel;
using textgraphic::SaturatingAdd;

namespace {

// The font takes ownership of its bytes, so it gets a copy of the built-in table.
std::unique_ptr<TVecFont> BuiltinFont(const str& name) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[size_t(kBuiltinVecFontSize)]);
  std::memcpy(copy.get(), kBuiltinVecFont, size_t(kBuiltinVecFontSize));
  return std::make_unique<TVecFont>(std::move(copy), kBuiltinVecFontSize, name);
}

// Reads a whole file by virtual name; false when it cannot be opened.
bool ReadWholeFile(const str& name, std::unique_ptr<uint8_t[]>& data, int32_t& size) {
  TFile* file = FileOpen(name, kFileRead);
  if (file == nullptr) return false;
  FileSeek(file, 0, kSeekEnd);
  const int32_t length = FileTell(file);
  FileSeek(file, 0, kSeekStart);
  size = length > 0 ? length : 0;
  // One byte extra, so that an empty file still gets a buffer.
  data.reset(new uint8_t[size_t(size) + 1]);
  // A short read leaves a shorter font, which the font check then refuses if it is cut.
  const int32_t got = size > 0 ? FileRead(file, data.get(), size) : 0;
  size = got > 0 ? got : 0;
  FileClose(file);
  // An empty file counts as read too; GetFont moves on to the next font just when a file cannot be
  // opened.
  return true;
}

// Owns the fonts. The plain pointers that GetFont hands out stay valid until FreeFontCache.
std::map<str, std::unique_ptr<TVecFont>>& FontCache() {
  static std::map<str, std::unique_ptr<TVecFont>> cache;
  return cache;
}

// Control and format characters, which never show ink: line breaks, soft hyphens, joiners,
// direction marks, variation selectors, the byte order mark, tags.
bool ShowsNothing(int32_t c) {
  return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0xAD || c == 0x34F || (c >= 0x200B && c <= 0x200F) ||
         (c >= 0x2028 && c <= 0x202E) || (c >= 0x2060 && c <= 0x206F) || (c >= 0xFE00 && c <= 0xFE0F) ||
         c == 0xFEFF || (c >= 0xE0000 && c <= 0xE0FFF);
}

}  // namespace

// Keyed by font address, so the entries must go whenever the fonts do.
std::map<const TVecFont*, std::vector<uint8_t>>& textgraphic::CaretPrograms() {
  static std::map<const TVecFont*, std::vector<uint8_t>> programs;
  return programs;
}

// ---------------------------------------------------------------------------------------------
// Font cache

TVecFont* TTextGraphic::GetFont(const str& name) {
  auto& cache = FontCache();
  auto found = cache.find(name);
  if (found != cache.end()) return found->second.get();

  std::unique_ptr<TVecFont> font;
  if (name == kBuiltinFontName) {
    font = BuiltinFont(name);
  } else {
    std::unique_ptr<uint8_t[]> data;
    int32_t size = 0;
    // Tries the named file, then the default font file, then the built-in font. The result is
    // cached under the requested name, so a missing font is not looked for on disk at every call.
    if (ReadWholeFile(name, data, size) || ReadWholeFile(kDefaultFontFile, data, size)) {
      font = std::make_unique<TVecFont>(std::move(data), size, name);
    } else {
      font = BuiltinFont(name);
    }
  }
  if (!font) DebugLog(str::Format("Font not found: %s", name));
  TVecFont* result = font.get();
  cache[name] = std::move(font);
  return result;
}

// The fonts go last, after everything keyed by their addresses. Runs already laid out still hold
// pointers to them, so such texts need a new layout before they are used again.
void TTextGraphic::FreeFontCache() {
  // The drawer caches glyphs by program address; freed fonts must not leave stale entries.
  if (TKsMiniVecDraw* drawer = TKsMiniVecDraw::Peek()) drawer->ClearGlyphCache();
  textgraphic::CaretPrograms().clear();
  FontCache().clear();
}

// ---------------------------------------------------------------------------------------------
// Construction and setters

TTextGraphic::TTextGraphic(const str& text, int32_t width, int32_t height, int32_t flags,
                           const str& fontName, int32_t fontSize, const TVec4& colour)
    : mMarkup(std::make_unique<TTextMarkupState>()), mFlags(flags) {
  mFontName = fontName.IsEmpty() ? str(kBuiltinFontName) : fontName;
  mFontSize = fontSize;
  mColour = colour;
  mWidth = width;
  mHeight = height;
  mText = text;
  Layout();
}

TTextGraphic::~TTextGraphic() = default;

std::unique_ptr<TTextGraphic> TTextGraphic::Create(const str& text, int32_t width, int32_t height,
                                                   int32_t flags, const str& fontName,
                                                   int32_t fontSize, const TVec4& colour) {
  return std::make_unique<TTextGraphic>(text, width, height, flags, fontName, fontSize, colour);
}

void TTextGraphic::SetText(const str& text) {
  if (text == mText) return;
  mText = text;
  Layout();
}

void TTextGraphic::SetFontName(const str& name) {
  // The empty name is replaced before the comparison, so it counts as equal to the built-in font's
  // name and causes no new layout.
  const str stored = name.IsEmpty() ? str(kBuiltinFontName) : name;
  if (stored == mFontName) return;
  mFontName = stored;
  Layout();
}

void TTextGraphic::SetFontSize(int32_t size) {
  if (size == mFontSize) return;
  mFontSize = size;
  Layout();
}

void TTextGraphic::SetSize(int32_t width, int32_t height) {
  if (width == mWidth && height == mHeight) return;
  mWidth = width;
  mHeight = height;
  Layout();
}

// A colour change needs a layout because each run carries its own copy of the colour.
void TTextGraphic::SetColor(const TVec4& colour) {
  if (!(colour != mColour)) return;
  mColour = colour;
  Layout();
}

void TTextGraphic::SetRotation(float degrees, int32_t originX, int32_t originY) {
  const float radians = degrees * 3.14159265358979f / 180.0f;
  float c = std::cos(radians);
  float s = std::sin(radians);
  // A full turn leaves a tiny remainder in the sine. Snapping it gives exactly the unrotated
  // values, so the comparison below sees no change.
  if (FloatNear(c, 1.0f) && FloatNear(s, 0.0f)) {
    c = 1.0f;
    s = 0.0f;
  }
  if (c == mRotationCos && s == mRotationSin && originX == mRotationOriginX &&
      originY == mRotationOriginY) {
    return;
  }
  mRotationCos = c;
  mRotationSin = s;
  mRotationOriginX = originX;
  mRotationOriginY = originY;
  Layout();
}

// ---------------------------------------------------------------------------------------------
// Layout

TTextRun TTextGraphic::StartRun(int32_t index, TVecFont* fallback) const {
  // Copies the current markup state into the run, so later tags leave it untouched. With a
  // fallback font, the requested one is kept as primaryFont, which lets Layout return to it.
  const TTextMarkupState& m = *mMarkup;
  const TFontSpec& top = m.FontTop();
  TTextRun run;
  TVecFont* font = GetFont(top.face);
  if (fallback != nullptr) {
    run.primaryFont = font;
    font = fallback;
  }
  run.font = font;
  if (font != nullptr) {
    // A font without glyphs has an empty line box; it draws and measures nothing.
    const float box = font->GetAscent() + font->GetDescent();
    // Quarter pixels per font unit: the line box fills 0.8 of the size. Size 20 with a box of 32
    // units gives 0.8 * 20 * 4 / 32 = 2.
    run.scale = box > 0.0f ? 0.8f * float(top.size) * 4.0f / box : 0.0f;
    run.ascent = ClampToInt((font->GetAscent() + font->GetTopMargin()) * run.scale);
  }
  run.size = top.size;
  run.colour = top.colour;
  run.bold = m.bold;
  run.italic = m.italic;
  run.underline = m.underline;
  run.start = index;
  // The end index is inclusive, so an empty run at index 0 ends at -1; -2 stands for an end not
  // yet set.
  run.end = -2;
  run.linkId = m.linkId;
  run.linkColour = m.linkColour;
  run.outlineSize = m.outlineSize;
  run.outlineColour = m.outlineColour;
  run.track = m.track;
  run.fontDepth = m.fontDepth;
  return run;
}

// Decodes the text, then fills lines run by run. A run ends at a tag, a font change, a soft hyphen
// or the end of its line. When a line overflows, index goes back to the break and the text after
// it is laid out again.
void TTextGraphic::Layout() {
  mLines.clear();
  mMarkup->Reset();
  TTextMarkupState& m = *mMarkup;
  m.fontStack[0].face = mFontName;
  m.fontStack[0].size = mFontSize;
  m.fontStack[0].colour = mColour;
  mTotalHeight = 0;
  // -1 means that no alignment tag has taken effect and the flags decide.
  int32_t nextAlign = -1;
  int32_t index = 0;
  bool useFallback = false;
  TVecFont* const fallback = GetFont(kDefaultFontFile);

  mChars.clear();
  for (const char* p = mText.c_str(); *p != '\0';) {
    const int bytes = Utf8CharBytes(p);
    // A byte that is not UTF-8 shows as the replacement character, never as nothing.
    const int codePoint = Utf8Decode(p);
    mChars.push_back(codePoint != 0 ? codePoint : 0xFFFD);
    // Steps at least one byte, so malformed input cannot stall the loop.
    p += bytes > 0 ? bytes : 1;
  }
  const std::vector<int32_t>& text = mChars;
  const int32_t length = int32_t(text.size());

  while (index < length) {
    // A new line.
    auto line = std::make_shared<TTextLine>();
    const int32_t lineStart = index;
    float penX = 0.0f;
    // The part of an advance that is held back until another glyph follows; see where the advance
    // is added.
    float pendingKern = 0.0f;
    // 0 means there is no space to break at.
    float spaceX = 0.0f;
    int32_t spaceIndex = index;
    float hyphenX = 0.0f;
    float hyphenWidth = 0.0f;
    int32_t hyphenIndex = -1;
    int32_t hyphenRunEnd = -1;
    float firstGlyphOffset = 0.0f;
    bool prevItalic = false;
    bool firstGlyph = true;
    int32_t pad = 0;
    bool endedAtAlignment = false;
    bool lineDone = false;

    while (!lineDone && index < length) {
      // A new run.
      TTextRun run = StartRun(index, useFallback ? fallback : nullptr);
      run.x0 = QuarterToPixel(penX);
      int32_t glyphs = 0;
      float leadIn = 0.0f;
      // Italic glyphs lean by a third of their height. Entering italic needs room for the descent
      // leaning left, leaving it needs room for the ascent leaning right: scale 2 and ascent 24
      // give 16 quarters, or 4 pixels.
      if (run.italic != prevItalic && run.font != nullptr) {
        leadIn = run.scale / 3.0f * (run.italic ? run.font->GetDescent() : run.font->GetAscent());
        penX += leadIn;
        prevItalic = run.italic;
      }

      bool runEnded = false;
      while (!runEnded) {
        const int32_t charStart = index;
        str tag;
        const int32_t tagEnd = text[index] == '<' ? ExtractTag(text, index, tag) : -1;
        if (tagEnd >= 0) {
          int32_t tabStop = 0;
          const int32_t did = ApplyTag(tag, pad, tabStop);
          if (did & kTagCursor) {
            // The cursor takes back the italic gap. Counting it as a glyph lets a run without
            // characters keep its height.
            penX -= leadIn;
            leadIn = 0.0f;
            ++glyphs;
            run.cursor = true;
          } else if (did & kTagCountsAsGlyph) {
            ++glyphs;
          }
          run.end = index - 1;
          index = tagEnd;
          if (did & kTagEndsLine) lineDone = true;
          if (did & kTagAlignment) endedAtAlignment = true;
          if (did & kTagTab) {
            run.tabStop = tabStop;
            penX = float(tabStop);
          }
          runEnded = true;
          break;
        }

        int32_t cp = text[index];
        // A backslash makes the next character plain text, so an escaped '<' opens no tag.
        // charStart stays on the backslash, so a step back reads the escape again. A backslash at
        // the very end shows itself.
        if (cp == '\\' && index + 1 < length) cp = text[++index];
        ++glyphs;
        // A character no font has shows as the replacement character (the default font draws
        // it), never as nothing: a name in a script the fonts lack keeps a mark for each
        // character. The drawing reads the replaced character.
        if (run.font != nullptr && !ShowsNothing(cp) && !run.font->HasGlyph(uint32_t(cp)) &&
            !(fallback != nullptr && fallback->HasGlyph(uint32_t(cp))) &&
            !(run.primaryFont != nullptr && run.primaryFont->HasGlyph(uint32_t(cp)))) {
          cp = 0xFFFD;
          mChars[size_t(index)] = cp;
        }
        const float penBefore = penX;
        if (cp == ' ') {
          // Notes the pen before the space, since a break there drops it. A space also replaces an
          // earlier soft hyphen as the place to break.
          spaceX = penX;
          spaceIndex = charStart;
          hyphenIndex = -1;
        }

        if (run.font == nullptr) {
          DebugLog(str::Format("ERROR: FONT missing in text when attempting to render string %s.",
                               mText));
        } else if (run.primaryFont != nullptr && run.primaryFont->HasGlyph(uint32_t(cp))) {
          // Back from the fallback font: the requested font has this character again.
          --glyphs;
          run.end = charStart - 1;
          useFallback = false;
          index = charStart;
          break;
        } else if (const int32_t g = run.font->FindGlyph(uint32_t(cp)); g >= 0) {
          penX += pendingKern;
          float advance = run.font->GetAdvance(g);
          const float xmax = run.font->GetXMax(g);
          // Makes room for the outline on both sides: size 1 adds 8 quarters, or 2 pixels, divided
          // by the scale because the advance is in font units.
          if (run.track == 1 && run.scale > 0.0f) advance += run.outlineSize * 8.0f / run.scale;
          // Ink wider than the advance must count at the end of a line but not between glyphs.
          // With advance 10, ink to 12 and scale 2, the pen moves 24 and the next glyph first
          // takes back 4.
          if (advance < xmax) {
            penX += xmax * run.scale;
            pendingKern = (advance - xmax) * run.scale;
          } else {
            penX += advance * run.scale;
            pendingKern = 0.0f;
          }
          if (cp == 0xAD) hyphenWidth = (advance > xmax ? advance : xmax) * run.scale;
          if (firstGlyph) {
            // Shifts the line so that the ink of its first glyph starts one pixel in. With a left
            // edge of 3 units and scale 2, the shift is 4 - 6 = -2 quarters.
            firstGlyphOffset = 4.0f - run.font->GetXMin(g) * run.scale;
            penX += firstGlyphOffset;
            firstGlyph = false;
          }
        } else if (fallback != nullptr && run.font != fallback &&
                   fallback->HasGlyph(uint32_t(cp))) {
          --glyphs;
          run.end = charStart - 1;
          useFallback = true;
          index = charStart;
          break;
        }

        if (cp == '\n') {
          run.end = charStart - 1;
          lineDone = true;
          runEnded = true;
        } else if (!(mFlags & kNoWrap) && std::isfinite(penX) &&
                   std::round(penX + 4.0f) > float(mWidth) * 4.0f) {
          // The line is too wide. It breaks at the last soft hyphen, else at the last space, else
          // before this character. Each branch leaves index one short of where the next line
          // starts, because it is raised at the end of the loop.
          if (hyphenIndex >= 0) {
            // Break at the last soft hyphen: what was laid after it goes to the next line.
            penX = hyphenX;
            index = hyphenIndex;
            // A soft hyphen ended its run, so that run is already in the line. Later runs are
            // dropped until it is found, and its end then moves on to take in the hyphen.
            while (!line->runs.empty()) {
              run = line->runs.back();
              line->runs.pop_back();
              if (run.end == hyphenRunEnd) break;
            }
            run.end = hyphenIndex;
          } else if (spaceX != 0.0f) {
            // Break at the last space, which is dropped.
            penX = spaceX;
            index = spaceIndex;
            run.end = spaceIndex - 1;
            bool tookBack = false;
            // Runs that began after the space are dropped, down to the one that contains it.
            while (run.start > spaceIndex && !line->runs.empty()) {
              run = line->runs.back();
              line->runs.pop_back();
              run.end = spaceIndex - 1;
              tookBack = true;
            }
            // The tags after the space will be applied again, so the font depth returns to that of
            // the run kept.
            if (tookBack) m.fontDepth = run.fontDepth;
          } else if (charStart != lineStart) {
            // No space: the character starts the next line; its width leaves this one.
            penX = penBefore;
            index = charStart - 1;
            run.end = index;
          } else {
            run.end = index;  // a line holds at least one character
          }
          lineDone = true;
          runEnded = true;
        } else if (cp == 0xAD) {
          // A soft hyphen the line does not break at is invisible (also in text that never
          // wraps): the run stops before it.
          hyphenX = penX;
          penX -= hyphenWidth;
          run.end = charStart - 1;
          hyphenRunEnd = run.end;
          hyphenIndex = charStart;
          runEnded = true;
        }
        if (!runEnded && index >= length - 1) {
          run.end = index;
          runEnded = true;
        }
        ++index;
      }

      // The run is complete.
      run.x1 = QuarterToPixel(penX);
      // A run without glyphs, such as one between two tags, must not make the line taller. A line
      // break counts as a glyph, so a blank line keeps the height of its font.
      if (glyphs == 0) {
        run.size = 0;
        run.ascent = 0;
      }
      if (run.size > line->height) line->height = run.size;
      if (run.ascent > line->baseline) line->baseline = run.ascent;
      if (m.track == 1 && run.outlineSize > line->outline) line->outline = run.outlineSize;
      line->runs.push_back(std::move(run));
    }

    // The line is complete.
    line->height = SaturatingAdd(line->height, int64_t(pad) + ClampToInt(2.0f * line->outline));
    // An alignment tag ends its line, so its alignment holds from the following line on.
    const int32_t align = nextAlign != -1 ? nextAlign : mFlags;
    const int32_t lineWidth = QuarterToPixel(penX);
    if (align & kCentre) {
      // The anchor and the shift from it are kept apart so that GetTextExtent can scale the shift
      // alone. Width 200 and a line of 50 give 100 and -25: the line starts near 75, or near 50 at
      // scale 2.
      line->xOffset = mWidth / 2;
      line->xOffsetF = -float(lineWidth) / 2.0f;
    } else if (align & kRight) {
      line->xOffset = mWidth - 1;
      line->xOffsetF = -float(lineWidth);
    }
    line->xOffsetF += firstGlyphOffset / 4.0f + 0.5f;
    if (endedAtAlignment) nextAlign = m.AlignTop();
    mTotalHeight = SaturatingAdd(mTotalHeight, line->height);
    mLines.push_back(std::move(line));
  }

  mYOrigin = 0;
  mYOffset = 0.0f;
  // The vertical position is split in the same way, into a fixed origin and an offset that scales.
  if (mFlags & kVCentre) {
    mYOrigin = mHeight / 2;
    mYOffset = -float(mTotalHeight) / 2.0f;
  } else if (mFlags & kBottom) {
    mYOrigin = mHeight;
    mYOffset = -float(mTotalHeight);
  }
}

// ---------------------------------------------------------------------------------------------
// Queries

int32_t TTextGraphic::GetScrollableLines(float scale) const {
  if (mLines.empty()) return 0;
  float sum = 0.0f;
  for (int32_t k = int32_t(mLines.size()); k >= 1; --k) {
    sum += scale * float(mLines[size_t(k - 1)]->height + mLineSpacing);
    if (sum > float(mHeight)) return k;
  }
  return 0;
}

void TTextGraphic::GetTextExtent(TRect& out, float scale) const {
  bool any = false;
  float left = 0.0f;
  float right = 0.0f;
  // Lines scrolled away do not count for the width, but the height below covers the whole text.
  const size_t first = mScroll > 0.0f ? size_t(mScroll) : 0;
  for (size_t i = first; i < mLines.size(); ++i) {
    const TTextLine& line = *mLines[i];
    if (line.runs.empty()) continue;
    const float base = float(line.xOffset) + scale * line.xOffsetF;
    const float l = scale * float(line.runs.front().x0) + base;
    const float r = scale * float(line.runs.back().x1) + base;
    if (!any || l < left) left = l;
    if (!any || r > right) right = r;
    any = true;
  }
  out.left = any ? ClampToInt(left) : 0;
  out.right = any ? ClampToInt(right) : 0;
  out.top = SaturatingAdd(mYOrigin, ClampToInt(scale * mYOffset));
  out.bottom = ClampToInt(scale * float(mTotalHeight) + float(out.top));
}

str TTextGraphic::GetLinkAt(const TVec2& point) const {
  float lineTop = float(mYOrigin) + mYOffset;
  const size_t first = mScroll > 0.0f ? size_t(mScroll) : 0;
  for (size_t i = first; i < mLines.size(); ++i) {
    const TTextLine& line = *mLines[i];
    // The gap above a line belongs to it, so the bands join without holes. With height 20 and
    // spacing 4, the second line starts at 24 and answers from 20 up to 44.
    if (float(lineTop - mLineSpacing) <= point.y && point.y < lineTop + float(line.height)) {
      const float base = float(line.xOffset) + line.xOffsetF;
      for (const TTextRun& run : line.runs) {
        if (base + float(run.x0) <= point.x && point.x < base + float(run.x1)) return run.linkId;
      }
      // Inside the line's band but beside its runs there is no link, and no other line needs
      // checking.
      return str();
    }
    lineTop += float(line.height + mLineSpacing);
  }
  return str();
}

// A null point clears the hot link. Returns true just when the link changed, so callers can tell
// whether anything differs; the layout is left alone.
bool TTextGraphic::SetHotLinkAt(const TVec2* point) {
  const str link = point != nullptr ? GetLinkAt(*point) : str();
  if (link == mHotLinkId) return false;
  mHotLinkId = link;
  return true;
}

// Tests the text's own font, not faces set by tags. With allowDefault it also accepts the default
// font, from which Layout takes missing characters.
bool TTextGraphic::CanRenderChar(int32_t codePoint, bool allowDefault) const {
  const TVecFont* font = GetFont(mFontName);
  if (font != nullptr && font->HasGlyph(uint32_t(codePoint))) return true;
  if (!allowDefault) return false;
  const TVecFont* fallback = GetFont(kDefaultFontFile);
  return fallback != nullptr && fallback->HasGlyph(uint32_t(codePoint));
}

}  // namespace QM50
