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

namespace QM50 {

namespace {

constexpr const char* kDefaultFontFile = "fonts/default.mvec";
constexpr const char* kBuiltinFontName = "__DEFAULT";

// A float truncated toward zero into int32, saturating instead of overflowing (absurd sizes
// from markup or callers must not make undefined conversions).
int32_t ClampToInt(float v) {
  if (!(v == v)) return 0;
  if (v >= 2147483520.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return int32_t(v);
}

// A quarter-pixel value as whole pixels: rounded half away from zero, then divided by 4
// truncating toward zero.
int32_t QuarterToPixel(float quarters) { return ClampToInt(std::round(quarters)) / 4; }

// Numbers in markup (sizes, pads, tab stops) are kept within a million pixels either way, so
// sums of line heights and positions cannot overflow.
int32_t MarkupNumber(const str& value) {
  const int32_t n = value.ToInt();
  return n < -1000000 ? -1000000 : (n > 1000000 ? 1000000 : n);
}

// A font named by markup (which may come from outside: a name, a server's reply) must be a font
// file of the content or the built-in font: never a path out of it, a "user:" file or a device.
// A refused name leaves the font as it was, with a log line (once per name, for a few names).
bool IsMarkupFontName(const str& name) {
  const std::string_view n = name.View();
  constexpr std::string_view kExtension = ".mvec";
  if (n == kBuiltinFontName ||
      (n.size() > kExtension.size() && n.substr(n.size() - kExtension.size()) == kExtension && IsAssetPath(n)))
    return true;
  static std::mutex lock;
  static std::set<std::string> logged;
  std::lock_guard<std::mutex> hold(lock);
  if (logged.size() < 16 && logged.insert(std::string(n.substr(0, 64))).second)
    DebugLog(str::Format("Text markup: the font \"%s\" is no font of the content; the font stays",
                         str(n.data(), int(std::min<size_t>(n.size(), 64)))));
  return false;
}

int32_t SaturatingAdd(int32_t a, int64_t b) {
  const int64_t sum = int64_t(a) + b;
  return sum > INT32_MAX ? INT32_MAX : (sum < INT32_MIN ? INT32_MIN : int32_t(sum));
}

// What a tag did, as seen by the line breaker.
enum : int32_t {
  kTagEndsLine = 1,
  kTagAlignment = 2,
  kTagCursor = 4,
  kTagCountsAsGlyph = 8,
  kTagTab = 16,
};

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
  data.reset(new uint8_t[size_t(size) + 1]);
  // A short read leaves a shorter font, which the font check then refuses if it is cut.
  const int32_t got = size > 0 ? FileRead(file, data.get(), size) : 0;
  size = got > 0 ? got : 0;
  FileClose(file);
  return true;
}

// Carets drawn per font, kept because the drawer caches rasterised programs by address.
std::map<const TVecFont*, std::vector<uint8_t>>& CaretPrograms() {
  static std::map<const TVecFont*, std::vector<uint8_t>> programs;
  return programs;
}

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

void AppendCodePoint(std::string& out, int32_t c) {
  char bytes[4];
  const int n = Utf8Encode(uint32_t(c), bytes);
  out.append(bytes, size_t(n));
}

}  // namespace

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

void TTextGraphic::FreeFontCache() {
  // The drawer caches glyphs by program address; freed fonts must not leave stale entries.
  if (TKsMiniVecDraw* drawer = TKsMiniVecDraw::Peek()) drawer->ClearGlyphCache();
  CaretPrograms().clear();
  FontCache().clear();
}

// ---------------------------------------------------------------------------------------------
// Markup state

void TTextMarkupState::Reset() {
  for (TFontSpec& spec : fontStack) spec = TFontSpec();
  fontDepth = 0;
  bold = italic = underline = false;
  for (int32_t& a : alignStack) a = 0;
  alignStack[0] = -1;
  alignDepth = 0;
  linkId = str();
  linkColour = TVec4();
  outlineSize = 0.0f;
  outlineColour = TVec4();
  track = 0;
}

const TFontSpec& TTextMarkupState::FontTop() const {
  return fontStack[fontDepth < kStackSize ? fontDepth : kStackSize - 1];
}

int32_t TTextMarkupState::AlignTop() const {
  return alignStack[alignDepth < kStackSize ? alignDepth : kStackSize - 1];
}

void TTextMarkupState::PushFont() {
  ++fontDepth;
  if (fontDepth < kStackSize) fontStack[fontDepth] = fontStack[fontDepth - 1];
}

TFontSpec* TTextMarkupState::WritableFontTop() {
  return fontDepth < kStackSize ? &fontStack[fontDepth] : nullptr;
}

void TTextMarkupState::PopFont() {
  if (fontDepth > 0) --fontDepth;
}

void TTextMarkupState::PushAlign(int32_t align) {
  ++alignDepth;
  if (alignDepth < kStackSize) alignStack[alignDepth] = align;
}

void TTextMarkupState::PopAlign() {
  if (alignDepth > 0) --alignDepth;
}

// ---------------------------------------------------------------------------------------------
// Tags

int32_t TTextGraphic::ExtractTag(const std::vector<int32_t>& text, int32_t index, str& tag) {
  const int32_t n = int32_t(text.size());
  if (index < 0 || index >= n || text[index] != '<') return -1;
  std::string out;
  bool valueMode = false;
  bool inQuotes = false;
  int32_t kept = 0;
  for (int32_t i = index; i < n; ++i) {
    int32_t c = text[i];
    if (c == '=') valueMode = true;
    if (c == ' ') valueMode = false;
    bool keep = true;
    if (c == ' ' && !inQuotes) {
      keep = false;
    } else if (!valueMode) {
      if (c >= 128) {
        keep = false;
      } else if (c >= 'A' && c <= 'Z') {
        c += 'a' - 'A';
      }
    }
    if (keep) {
      AppendCodePoint(out, c);
      ++kept;
    }
    if (c == '"' || c == '\'') inQuotes = !inQuotes;
    if (c == '>' || kept >= 128) {
      tag = str(out.c_str());
      return i + 1;
    }
  }
  return -1;
}

bool TTextGraphic::TagIs(const str& tag, const char* name) {
  const char* t = tag.c_str();
  return t[0] == '<' && std::strncmp(t + 1, name, std::strlen(name)) == 0;
}

bool TTextGraphic::GetTagAttribute(const str& tag, const char* tagName, const char* attribute,
                                   str& value) {
  // Spaces are gone from the tag text, so names are found by walking name=value pairs after
  // the tag name; a quoted value is skipped whole, so text inside values never matches.
  const std::string t(tag.c_str());
  const size_t n = t.size();
  size_t pos = 1 + std::strlen(tagName);
  while (pos < n) {
    const size_t eq = t.find('=', pos);
    if (eq == std::string::npos) return false;
    const size_t namePos = pos;
    const std::string name = t.substr(pos, eq - pos);
    size_t next = n;  // an unquoted value cannot be told apart from what follows it
    const size_t v = eq + 1;
    if (v < n && (t[v] == '"' || t[v] == '\'')) {
      const size_t close = t.find(t[v], v + 1);
      next = close == std::string::npos ? n : close + 1;
    }
    if (name == attribute) {
      // The value itself: from the name on, the first double quote (else the first
      // apostrophe) opens it and the next double quote (else apostrophe) closes it.
      size_t open = t.find('"', namePos);
      if (open == std::string::npos) open = t.find('\'', namePos);
      if (open == std::string::npos) return false;
      const size_t start = open + 1;
      size_t close = t.find('"', start);
      if (close == std::string::npos) close = t.find('\'', start);
      if (close == std::string::npos) return false;
      value = str(t.data() + start, int(close - start));
      return true;
    }
    pos = next;
  }
  return false;
}

TVec4 TTextGraphic::ParseColour(const str& value) {
  str digits = value;
  if (digits.CharAt(0) == '#') digits = digits.Substr(1);
  TVec4 colour;
  const unsigned long v = std::strtoul(digits.c_str(), nullptr, 16);
  if (digits.Length() == 8) {
    colour.SetFromBytes(int((v >> 24) & 0xFF), int((v >> 16) & 0xFF), int((v >> 8) & 0xFF),
                        int(v & 0xFF));
  } else {
    colour.SetFromBytes(int((v >> 16) & 0xFF), int((v >> 8) & 0xFF), int(v & 0xFF), 255);
  }
  return colour;
}

int32_t TTextGraphic::ApplyTag(const str& tag, int32_t& pad, int32_t& tabStop) {
  TTextMarkupState& m = *mMarkup;
  str value;
  if (TagIs(tag, "br")) {
    if (GetTagAttribute(tag, "br", "pad", value)) pad = MarkupNumber(value);
    return kTagEndsLine | kTagCountsAsGlyph;
  }
  if (TagIs(tag, "/p")) return kTagEndsLine | kTagCountsAsGlyph;
  if (TagIs(tag, "a")) {
    if (GetTagAttribute(tag, "a", "id", value)) m.linkId = value;
    if (GetTagAttribute(tag, "a", "color", value)) {
      m.linkColour = ParseColour(value);
      m.linkColour.w = 1.0f;
    } else {
      m.linkColour = m.FontTop().colour;
    }
    return 0;
  }
  if (TagIs(tag, "/a")) {
    m.linkId = str();
    m.linkColour = m.FontTop().colour;
    return 0;
  }
  if (TagIs(tag, "b")) return m.bold = true, 0;
  if (TagIs(tag, "/b")) return m.bold = false, 0;
  if (TagIs(tag, "i")) return m.italic = true, 0;
  if (TagIs(tag, "/i")) return m.italic = false, 0;
  if (TagIs(tag, "u")) return m.underline = true, 0;
  if (TagIs(tag, "/u")) return m.underline = false, 0;
  if (TagIs(tag, "cursor")) return kTagCursor;
  const char* const aligns[] = {"left", "center", "right"};
  for (int32_t a : {1, 0, 2}) {
    if (TagIs(tag, aligns[a])) {
      m.PushAlign(a);
      return kTagEndsLine | kTagAlignment;
    }
  }
  for (const char* name : {"/center", "/left", "/right"}) {
    if (TagIs(tag, name)) {
      m.PopAlign();
      return kTagEndsLine | kTagAlignment;
    }
  }
  if (TagIs(tag, "font")) {
    m.PushFont();
    if (TFontSpec* top = m.WritableFontTop()) {
      if (GetTagAttribute(tag, "font", "size", value)) top->size = MarkupNumber(value);
      if (GetTagAttribute(tag, "font", "color", value)) top->colour = ParseColour(value);
      if (GetTagAttribute(tag, "font", "face", value) && IsMarkupFontName(value)) top->face = value;
    }
    return 0;
  }
  if (TagIs(tag, "/font")) {
    m.PopFont();
    return 0;
  }
  if (TagIs(tag, "outline")) {
    if (GetTagAttribute(tag, "outline", "color", value)) {
      m.outlineColour = ParseColour(value);
      m.outlineColour.w = 1.0f;
    }
    if (GetTagAttribute(tag, "outline", "track", value)) {
      if (value == "wide") m.track = 1;
      if (value == "narrow") m.track = 0;
    } else {
      m.track = 0;
    }
    m.outlineSize = GetTagAttribute(tag, "outline", "size", value) ? float(MarkupNumber(value)) : 2.0f;
    return 0;
  }
  if (TagIs(tag, "/outline")) {
    m.outlineSize = 0.0f;
    m.outlineColour = TVec4();
    m.track = 0;
    return 0;
  }
  if (TagIs(tag, "tab")) {
    if (GetTagAttribute(tag, "tab", "pos", value)) {
      tabStop = MarkupNumber(value) * 4;
      return kTagTab;
    }
    return 0;
  }
  return 0;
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

void TTextGraphic::SetColor(const TVec4& colour) {
  if (!(colour != mColour)) return;
  mColour = colour;
  Layout();
}

void TTextGraphic::SetRotation(float degrees, int32_t originX, int32_t originY) {
  const float radians = degrees * 3.14159265358979f / 180.0f;
  float c = std::cos(radians);
  float s = std::sin(radians);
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
    run.scale = box > 0.0f ? 0.8f * float(top.size) * 4.0f / box : 0.0f;
    run.ascent = ClampToInt((font->GetAscent() + font->GetTopMargin()) * run.scale);
  }
  run.size = top.size;
  run.colour = top.colour;
  run.bold = m.bold;
  run.italic = m.italic;
  run.underline = m.underline;
  run.start = index;
  run.end = -2;
  run.linkId = m.linkId;
  run.linkColour = m.linkColour;
  run.outlineSize = m.outlineSize;
  run.outlineColour = m.outlineColour;
  run.track = m.track;
  run.fontDepth = m.fontDepth;
  return run;
}

void TTextGraphic::Layout() {
  mLines.clear();
  mMarkup->Reset();
  TTextMarkupState& m = *mMarkup;
  m.fontStack[0].face = mFontName;
  m.fontStack[0].size = mFontSize;
  m.fontStack[0].colour = mColour;
  mTotalHeight = 0;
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
    p += bytes > 0 ? bytes : 1;
  }
  const std::vector<int32_t>& text = mChars;
  const int32_t length = int32_t(text.size());

  while (index < length) {
    // A new line.
    auto line = std::make_shared<TTextLine>();
    const int32_t lineStart = index;
    float penX = 0.0f;
    float pendingKern = 0.0f;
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
          if (run.track == 1 && run.scale > 0.0f) advance += run.outlineSize * 8.0f / run.scale;
          if (advance < xmax) {
            penX += xmax * run.scale;
            pendingKern = (advance - xmax) * run.scale;
          } else {
            penX += advance * run.scale;
            pendingKern = 0.0f;
          }
          if (cp == 0xAD) hyphenWidth = (advance > xmax ? advance : xmax) * run.scale;
          if (firstGlyph) {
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
          if (hyphenIndex >= 0) {
            // Break at the last soft hyphen: what was laid after it goes to the next line.
            penX = hyphenX;
            index = hyphenIndex;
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
            while (run.start > spaceIndex && !line->runs.empty()) {
              run = line->runs.back();
              line->runs.pop_back();
              run.end = spaceIndex - 1;
              tookBack = true;
            }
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
    const int32_t align = nextAlign != -1 ? nextAlign : mFlags;
    const int32_t lineWidth = QuarterToPixel(penX);
    if (align & kCentre) {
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
    if (float(lineTop - mLineSpacing) <= point.y && point.y < lineTop + float(line.height)) {
      const float base = float(line.xOffset) + line.xOffsetF;
      for (const TTextRun& run : line.runs) {
        if (base + float(run.x0) <= point.x && point.x < base + float(run.x1)) return run.linkId;
      }
      return str();
    }
    lineTop += float(line.height + mLineSpacing);
  }
  return str();
}

bool TTextGraphic::SetHotLinkAt(const TVec2* point) {
  const str link = point != nullptr ? GetLinkAt(*point) : str();
  if (link == mHotLinkId) return false;
  mHotLinkId = link;
  return true;
}

bool TTextGraphic::CanRenderChar(int32_t codePoint, bool allowDefault) const {
  const TVecFont* font = GetFont(mFontName);
  if (font != nullptr && font->HasGlyph(uint32_t(codePoint))) return true;
  if (!allowDefault) return false;
  const TVecFont* fallback = GetFont(kDefaultFontFile);
  return fallback != nullptr && fallback->HasGlyph(uint32_t(codePoint));
}

// ---------------------------------------------------------------------------------------------
// Drawing

namespace {

void PutOp(std::vector<uint8_t>& p, uint8_t op, float x, float y) {
  const int32_t ix = int32_t(std::lround(x * 128.0f));
  const int32_t iy = int32_t(std::lround(y * 128.0f));
  p.push_back(op);
  p.push_back(uint8_t(ix & 0xFF));
  p.push_back(uint8_t((ix >> 8) & 0xFF));
  p.push_back(uint8_t(iy & 0xFF));
  p.push_back(uint8_t((iy >> 8) & 0xFF));
}

std::vector<uint8_t> RectangleProgram(float x0, float y0, float x1, float y1) {
  std::vector<uint8_t> p;
  PutOp(p, TVecFont::kOpMove, x0, y0);
  p.push_back(TVecFont::kOpColorA);
  p.push_back(1);
  PutOp(p, TVecFont::kOpLine, x1, y0);
  PutOp(p, TVecFont::kOpLine, x1, y1);
  PutOp(p, TVecFont::kOpLine, x0, y1);
  PutOp(p, TVecFont::kOpLine, x0, y0);
  p.push_back(TVecFont::kOpEnd);
  return p;
}

// The underline: a unit-wide bar 8 to 11 quarter pixels below the baseline, stretched by the
// drawer's x scale.
const std::vector<uint8_t>& UnderlineProgram() {
  static const std::vector<uint8_t> program = RectangleProgram(0, 8, 1, 11);
  return program;
}

// The caret of a font: 3 quarter pixels wide, from the descent up to the ascent.
const uint8_t* CaretProgram(const TVecFont* font) {
  auto& programs = CaretPrograms();
  auto found = programs.find(font);
  if (found == programs.end()) {
    const float descent = std::round(font->GetDescent());
    const float ascent = std::round(font->GetAscent());
    found = programs.emplace(font, RectangleProgram(0, descent, 3, -ascent)).first;
  }
  return found->second.data();
}

}  // namespace

struct TTextGraphic::DrawState {
  TKsMiniVecDraw* drawer;
  TVec2 position;
  uint32_t clipHeight;
  float scale;
  float effective;  // scale times the viewport scale
  float alpha;
  float viewportScale;  // 0 when the platform reports none
  const std::shared_ptr<TTexture>* target;
  TVec2 pen;        // quarter pixels from the line start, already turned by the rotation
  bool prevItalic;
};

void TTextGraphic::Draw(const TVec2& position, uint32_t clipHeight, float scale, float alpha,
                        const std::shared_ptr<TTexture>& target) {
  if (!(scale > 0.0f)) return;  // negative draws nothing; zero has nothing to show
  DrawState state;
  state.drawer = TKsMiniVecDraw::Instance();
  state.position = position;
  state.clipHeight = clipHeight;
  state.scale = scale;
  state.effective = scale;
  state.viewportScale = 0.0f;
  TAppServices* app = TAppServices::Get();
  if (target == nullptr) {
    TRenderer* renderer = TRenderer::Instance();
    if (renderer->IsDrawingToScreen() && app != nullptr) {
      const TPoint letterbox = app->GetLetterboxOffset();
      state.position.x += float(letterbox.x);
      state.position.y += float(letterbox.y);
    }
    const TRect viewport = renderer->GetViewport();
    state.position.x += float(viewport.left);
    state.position.y += float(viewport.top);
  }
  float viewportScale = 1.0f;
  if (app != nullptr && app->GetViewportScale(&viewportScale)) {
    state.viewportScale = viewportScale;
    state.effective = scale * viewportScale;
  }
  state.alpha = alpha;
  state.target = &target;
  state.drawer->cos = mRotationCos;
  state.drawer->sin = mRotationSin;
  state.drawer->copyMode = mDrawOptionA;
  state.drawer->mergeMode = mDrawOptionB;

  const float whole = std::floor(mScroll > 0.0f ? mScroll : 0.0f);
  state.position.y -= scale * (mScroll - whole) * float(mFontSize);
  float lineTop = float(mYOrigin) / scale + mYOffset;
  for (size_t i = size_t(whole); i < mLines.size(); ++i) {
    DrawLine(*mLines[i], lineTop, state);
    lineTop += float(mLineSpacing + mLines[i]->height);
  }
  state.drawer->Flush();
}

void TTextGraphic::DrawLine(const TTextLine& line, float lineTop, DrawState& state) {
  const float bottom = (lineTop + float(mFontSize)) * state.scale;
  if (bottom < 0.0f || bottom > float(state.clipHeight)) return;
  state.pen = TVec2();
  state.prevItalic = false;
  for (const TTextRun& run : line.runs) {
    const TVec2 pen = state.pen;
    const bool prevItalic = state.prevItalic;
    DrawRun(run, line, lineTop, true, state);
    state.pen = pen;
    state.prevItalic = prevItalic;
    DrawRun(run, line, lineTop, false, state);
  }
}

void TTextGraphic::DrawRun(const TTextRun& run, const TTextLine& line, float lineTop,
                           bool outlinePass, DrawState& state) {
  TKsMiniVecDraw& d = *state.drawer;
  float outlineAlpha = state.alpha;
  float fillAlpha = state.alpha;
  float outlineWidth = run.outlineSize;
  if (outlinePass) {
    if (outlineWidth == 0.0f) return;
    fillAlpha = 0.0f;
  } else {
    outlineAlpha = 0.0f;
    outlineWidth = 0.0f;
  }
  d.italic = run.italic;
  const int32_t baseline =
      SaturatingAdd(line.baseline, run.track == 1 ? ClampToInt(line.outline * 4.0f) : 0);
  const TVec4 colour =
      mHotLinkId.NotEmpty() && mHotLinkId == run.linkId ? run.linkColour : run.colour;

  d.strokeWidth[0] = d.strokeWidth[1] = 0.0f;
  int32_t nextWidth = 0;
  if (outlineWidth != 0.0f) {
    d.strokeWidth[0] = outlineWidth;
    d.SetColorSlot(255, run.outlineColour, outlineAlpha);
    nextWidth = 1;
  }
  if (run.bold) {
    const float boldWidth = float(run.size) * state.scale * 0.0125f;
    d.strokeWidth[nextWidth] = boldWidth;
    d.SetColorSlot(nextWidth == 0 ? 255 : 254, colour, fillAlpha);
    if (nextWidth == 1) d.strokeWidth[0] += boldWidth;
  }

  if (state.viewportScale != 0.0f) {
    d.strokeWidth[0] *= state.viewportScale;
    d.strokeWidth[1] *= state.viewportScale;
  }

  // Where the line begins, turned about the rotation origin, in target pixels.
  float x = float(line.xOffset) + state.scale * line.xOffsetF;
  float y = (float(baseline) / 4.0f + lineTop) * state.scale;
  if (mRotationSin != 0.0f || mRotationCos != 1.0f) {
    const float ox = float(mRotationOriginX), oy = float(mRotationOriginY);
    const float rx = ox + (x - ox) * mRotationCos - (y - oy) * mRotationSin;
    const float ry = oy + (x - ox) * mRotationSin + (y - oy) * mRotationCos;
    x = rx;
    y = ry;
  }
  if (state.viewportScale != 0.0f) {
    const float v = state.viewportScale;
    x = std::round(v * state.position.x) + v * x;
    y = std::round(v * state.position.y) + v * y;
  } else {
    x += state.position.x;
    y += state.position.y;
  }
  d.BeginText(x, y, *state.target);
  d.SetColorSlot(1, colour, fillAlpha);

  const TVec2 dir(mRotationCos, mRotationSin);
  TVecFont* font = run.font;
  if (font != nullptr && run.italic != state.prevItalic) {
    state.pen += dir * (run.scale / 3.0f *
                        (run.italic ? font->GetDescent() : font->GetAscent()) * state.effective);
    state.prevItalic = run.italic;
  }
  const TVec2 glyphStart = state.pen;
  float widthUnits = 0.0f;
  const bool wide = run.track == 1 && run.outlineSize != 0.0f;
  const TVec2 trackStep = dir * (run.outlineSize * 4.0f * state.effective);
  const int32_t n = int32_t(mChars.size());
  for (int32_t i = run.start; font != nullptr && i <= run.end && i < n; ++i) {
    int32_t cp = mChars[size_t(i)];
    if (cp == '\\' && i + 1 < n) cp = mChars[size_t(++i)];
    const int32_t g = font->FindGlyph(uint32_t(cp));
    if (g < 0) continue;
    d.scaleX = run.scale * state.effective;
    d.scaleY = font->GetFitScale(g) * run.scale * state.effective;
    if (wide) state.pen += trackStep;
    d.DrawGlyph(font->GetProgram(g), ClampToInt(std::round(state.pen.x)), ClampToInt(state.pen.y));
    state.pen += dir * (font->GetAdvance(g) * run.scale * state.effective);
    if (wide) state.pen += trackStep;
    widthUnits += font->GetAdvance(g);
    if (run.track == 1 && run.scale > 0.0f) widthUnits += run.outlineSize * 8.0f / run.scale;
  }

  if (run.tabStop != 0) state.pen = dir * float(run.tabStop);
  if (run.cursor && font != nullptr) {
    d.scaleX = 1.0f;
    d.scaleY = run.scale * state.effective;
    d.DrawGlyph(CaretProgram(font), ClampToInt(std::round(state.pen.x)), ClampToInt(state.pen.y));
  }
  if (run.underline) {
    d.scaleX = run.scale * state.effective * widthUnits;
    d.scaleY = 1.0f;
    d.strokeWidth[0] = d.strokeWidth[1] = 0.0f;
    d.italic = false;
    d.DrawGlyph(UnderlineProgram().data(), ClampToInt(std::round(glyphStart.x)), ClampToInt(glyphStart.y));
  }
}

}  // namespace QM50
