// The text graphic's markup: the font and alignment stacks, and the tags of marked-up text
// read and applied as the layout meets them.

#include "core/text/textgraphic.h"

#include <algorithm>
#include <climits>
#include <mutex>
#include <set>
#include <string>

#include "core/base/debuglog.h"
#include "core/file/fileindex.h"
#include "core/text/textgraphic_shared.h"

namespace QM50 {

using textgraphic::kBuiltinFontName;
using textgraphic::kTagAlignment;
using textgraphic::kTagCountsAsGlyph;
using textgraphic::kTagCursor;
using textgraphic::kTagEndsLine;
using textgraphic::kTagTab;

namespace {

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

void AppendCodePoint(std::string& out, int32_t c) {
  char bytes[4];
  const int n = Utf8Encode(uint32_t(c), bytes);
  out.append(bytes, size_t(n));
}

}  // namespace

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

}  // namespace QM50
