#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/rect.h"
#include "core/base/str.h"
#include "core/base/vec.h"

namespace QM50 {

// A font choice: face (font name, empty for the caller's default), size in pixels and colour.
// Copies share the face text.
struct TFontSpec {
  str face;
  int32_t size = 16;
  TVec4 colour;
};


class TVecFont;
class TTexture;

// One stretch of characters in a single style. Pixel values are whole pixels; the run's scale
// turns font units into quarter pixels.
struct TTextRun {
  TVecFont* font = nullptr;         // from the font cache, not owned
  float scale = 0.0f;               // quarter pixels per font unit
  int32_t size = 0;                 // font size in pixels; 0 for a run without glyphs
  int32_t ascent = 0;               // padded ascent in quarter pixels; 0 without glyphs
  TVecFont* primaryFont = nullptr;  // the font asked for, when font is the fallback font
  TVec4 colour;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  bool cursor = false;              // a caret is drawn at the run's end
  int32_t start = 0;                // first character index
  int32_t end = -2;                 // last character index (inclusive); -2 while open
  int32_t x0 = 0;                   // pixel extent on the line, before the line offsets
  int32_t x1 = 0;
  str linkId;
  TVec4 linkColour;
  float outlineSize = 0.0f;
  TVec4 outlineColour;
  int32_t track = 0;                // 1 wide, 0 narrow
  int32_t tabStop = 0;              // quarter pixels; the pen moves there after the run
  int32_t fontDepth = 0;            // font-stack depth when the run began
};

struct TTextLine {
  int32_t height = 0;       // pixels
  float outline = 0.0f;     // largest outline of its wide-tracked runs, pixels
  int32_t baseline = 0;     // quarter pixels below the line top
  int32_t xOffset = 0;      // pixels: 0, width / 2 or width - 1
  float xOffsetF = 0.0f;    // pixels, added after scaling
  std::vector<TTextRun> runs;
};

// Parser state of the markup: font and alignment stacks and the current styles. Pushes deeper
// than a stack's capacity are counted but store nothing; the top is then the deepest stored
// entry, so closing tags still balance.
struct TTextMarkupState {
  static constexpr int32_t kStackSize = 32;

  TFontSpec fontStack[kStackSize];
  int32_t fontDepth = 0;
  bool bold = false;
  bool italic = false;
  bool underline = false;
  int32_t alignStack[kStackSize] = {};
  int32_t alignDepth = 0;
  str linkId;
  TVec4 linkColour;
  float outlineSize = 0.0f;
  TVec4 outlineColour;
  int32_t track = 0;

  TTextMarkupState() { Reset(); }
  void Reset();
  const TFontSpec& FontTop() const;
  int32_t AlignTop() const;
  void PushFont();   // copy of the top; returns with the new entry on top (when stored)
  TFontSpec* WritableFontTop();  // null when the top was not stored (beyond capacity)
  void PopFont();
  void PushAlign(int32_t align);
  void PopAlign();
};

// Marked-up text laid out in a box: lines of styled runs, placed by the placement flags.
// Layout runs whenever an input changes, so drawing never parses.
//
// Markup: <br pad="n">, </p>, <a id="..." color="RRGGBB">, </a>, <b>, <i>, <u> and their
// closing tags, <cursor>, <center>, <left>, <right> and their closing tags,
// <font size="n" color="RRGGBB[AA]" face="name">, </font>, <outline color="..." track="wide"
// size="n">, </outline>, <tab pos="n">. A backslash makes the next character literal.
class TTextGraphic {
 public:
  enum : int32_t {
    kCentre = 1,
    kRight = 2,
    kVCentre = 4,
    kBottom = 8,
    kNoWrap = 16,
  };

  TTextGraphic(const str& text, int32_t width, int32_t height, int32_t flags, const str& fontName,
               int32_t fontSize, const TVec4& colour);
  virtual ~TTextGraphic();
  static std::unique_ptr<TTextGraphic> Create(const str& text, int32_t width, int32_t height,
                                              int32_t flags, const str& fontName,
                                              int32_t fontSize, const TVec4& colour);

  // Draws the laid-out text at position (pixels) with a scale and alpha; lines whose bottom
  // falls outside 0..clipHeight are skipped. A null target draws to the current screen target.
  virtual void Draw(const TVec2& position, uint32_t clipHeight, float scale, float alpha,
                    const std::shared_ptr<TTexture>& target);

  // Setters lay the text out again only when the value changes.
  void SetText(const str& text);
  void SetFontName(const str& name);  // empty: "__DEFAULT"
  void SetFontSize(int32_t size);
  void SetSize(int32_t width, int32_t height);
  void SetColor(const TVec4& colour);
  void SetRotation(float degrees, int32_t originX, int32_t originY);
  void SetLineSpacing(int32_t spacing) { mLineSpacing = spacing; }
  void SetScroll(float scroll) { mScroll = scroll; }

  str GetText() const { return mText; }
  str GetFontName() const { return mFontName; }
  int32_t GetFontSize() const { return mFontSize; }
  int32_t GetWidth() const { return mWidth; }
  int32_t GetHeight() const { return mHeight; }
  int32_t GetFlags() const { return mFlags; }
  int32_t GetLineSpacing() const { return mLineSpacing; }
  float GetScroll() const { return mScroll; }
  float GetRotationCos() const { return mRotationCos; }
  float GetRotationSin() const { return mRotationSin; }
  int32_t GetTotalHeight() const { return mTotalHeight; }
  int32_t GetYOrigin() const { return mYOrigin; }
  float GetYOffset() const { return mYOffset; }
  str GetHotLinkId() const { return mHotLinkId; }
  const std::vector<std::shared_ptr<TTextLine>>& GetLines() const { return mLines; }
  const TTextMarkupState& GetMarkupState() const { return *mMarkup; }

  int32_t GetLineCount() const { return int32_t(mLines.size()); }
  // 1-based index of the first line of the longest tail of lines that fits the box at the
  // scale; 0 when every line fits or there are none.
  int32_t GetScrollableLines(float scale) const;
  void GetTextExtent(TRect& out, float scale) const;
  str GetLinkAt(const TVec2& point) const;
  // Highlights the link under the point (none for null); true when the highlight changed.
  bool SetHotLinkAt(const TVec2* point);
  bool CanRenderChar(int32_t codePoint, bool allowDefault) const;

  void Layout();

  // The process-wide font cache: every name is loaded once and kept; a missing file falls back
  // to "fonts/default.mvec", then to the built-in font. Never returns a font the caller owns.
  static TVecFont* GetFont(const str& name);
  static void FreeFontCache();

  static bool FloatNear(float a, float b) { return a - b < 0.0001f && b - a < 0.0001f; }

  // Markup helpers, exposed for the text widgets and tests.
  // Reads the tag starting at index ("<"); returns the index after it, or -1 when there is none.
  static int32_t ExtractTag(const std::vector<int32_t>& text, int32_t index, str& tag);
  static bool TagIs(const str& tag, const char* name);
  // The quoted value of an attribute of a tag; false when absent or not quoted.
  static bool GetTagAttribute(const str& tag, const char* tagName, const char* attribute,
                              str& value);
  // "RRGGBB" or "RRGGBBAA" (an optional leading "#" is skipped first) as a colour; six-digit
  // values get alpha 1.
  static TVec4 ParseColour(const str& value);

 private:
  struct DrawState;
  void DrawLine(const TTextLine& line, float lineTop, DrawState& state);
  void DrawRun(const TTextRun& run, const TTextLine& line, float lineTop, bool outlinePass,
               DrawState& state);
  TTextRun StartRun(int32_t index, TVecFont* fallback) const;
  // Applies one tag; returns flags describing what it did (see textgraphic.cpp).
  int32_t ApplyTag(const str& tag, int32_t& pad, int32_t& tabStop);

  str mText;
  std::unique_ptr<TTextMarkupState> mMarkup;
  int32_t mYOrigin = 0;
  int32_t mTotalHeight = 0;
  int32_t mWidth = 0;
  int32_t mHeight = 0;
  float mRotationCos = 1.0f;
  float mRotationSin = 0.0f;
  int32_t mRotationOriginX = 0;
  int32_t mRotationOriginY = 0;
  bool mDrawOptionA = false;
  bool mDrawOptionB = false;
  int32_t mLineSpacing = 0;
  std::vector<std::shared_ptr<TTextLine>> mLines;
  str mFontName;
  int32_t mFontSize = 0;
  TVec4 mColour;
  float mScroll = 0.0f;
  float mYOffset = 0.0f;
  str mHotLinkId;
  int32_t mFlags = 0;
  std::vector<int32_t> mChars;  // the text's code points, filled by Layout
};

}  // namespace QM50
