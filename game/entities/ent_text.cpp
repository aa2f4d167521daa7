/*
 * Turns text properties into a TTextGraphic and draws it centred on the print point. init packs
 * the bound properties into text_params, and set_params builds the graphic from them; drawing does
 * nothing until then. The teletype kind keeps the full text in the graphic and counts in mRevealed
 * how many of its characters, markup included, are shown. Its print_at both advances the reveal
 * and draws, so a frame that does not print it reveals nothing.
 */
#include "entities/ent_text.h"

#include <algorithm>

#include "base/game_frame_time.h"
#include "core/text/textgraphic.h"
#include "properties/var_bind_callback.h"

using namespace QM50;

namespace {
constexpr float kRadToDeg = 57.29578f;
}

ent_text::ent_text() {
  mKind = kKindText;
  mClassName = "ent_text";
}

ent_text::~ent_text() = default;

// The two parts add up: "right" with "bottom" gives 2 + 8 = 10, "center" with "center" gives 1 + 4
// = 5.
int32_t ent_text::alignment_flags(const str& halign, const str& valign) {
  int32_t flags = 5;
  if (halign == "left")
    flags = 0;
  else if (halign == "center")
    flags = 1;
  else if (halign == "right")
    flags = 2;
  if (valign == "center")
    flags += 4;
  else if (valign == "bottom")
    flags += 8;
  return flags;
}

void ent_text::init() {
  text_params p;
  p.text = mString;
  p.width = mWidth;
  p.height = mHeight;
  p.colour = mPackedColor;
  p.size = mFontSize;
  p.font = mFontType;
  p.flags = alignment_flags(mHAlign, mVAlign);
  set_params(p);
}

void ent_text::set_params(const text_params& p) {
  // The base version runs first because Create reads mColor; the override would also recolour a
  // graphic that is about to be replaced.
  ent_2d::set_color(p.colour);
  mGraphic = TTextGraphic::Create(p.text, p.width, p.height, p.flags, p.font, p.size, mColor);
  set_size(p.width, p.height);
}

void ent_text::set_size(int32_t w, int32_t h) {
  ent_2d::set_size(w, h);
  if (mGraphic) mGraphic->SetSize(w, h);
  mHalfWidth = float(w) / 2.0f;
  mHalfHeight = float(h) / 2.0f;
}

void ent_text::set_rotation(float r) {
  // The pivot is the box centre cut to whole pixels: a width of 101 has the half 50.5 and pivots
  // at 50.
  if (mGraphic) mGraphic->SetRotation(r * kRadToDeg, int32_t(mHalfWidth), int32_t(mHalfHeight));
}

void ent_text::set_color(int32_t rgb) {
  ent_2d::set_color(rgb);
  if (mGraphic) mGraphic->SetColor(mColor);
}

void ent_text::set_text(const str& text) {
  if (mGraphic) mGraphic->SetText(text);
}

void ent_text::print_at(float px, float py) {
  if (!mGraphic) return;
  // The halves turn the centre into the upper-left corner. A negative height is raised to 0, since
  // the unsigned cast would make it huge.
  mGraphic->Draw(TVec2(px - mHalfWidth, py - mHalfHeight), uint32_t(std::max(mHeight, 0)), mScaleX, mAlpha, {});
}

ent_text_teletype::ent_text_teletype() {
  mKind = kKindTextTeletype;
  mClassName = "ent_text_teletype";
}

void ent_text_teletype::advance(const str& full) {
  const int length = full.Length();
  if (mRevealed >= length) return;
  if (full.CharAt(mRevealed) != '<') {
    ++mRevealed;
    return;
  }
  // With "a<b>c" and mRevealed 1, the ">" is at 3 and mRevealed becomes 4, so a tag is not shown
  // half open.
  const int close = full.FindChar('>', 0, mRevealed);
  mRevealed = close < 0 ? length : close + 1;
}

void ent_text_teletype::restart() {
  mRevealed = 0;
  mRevealClock = 0.0f;
  mHighlightCount = 0;
}

// Without a graphic there is nothing to reveal, which counts as complete.
bool ent_text_teletype::is_complete() const { return !mGraphic || mRevealed >= mGraphic->GetText().Length(); }

void ent_text_teletype::reveal_all() {
  if (mGraphic) mRevealed = mGraphic->GetText().Length();
}

str ent_text_teletype::shown_text(const str& full) const {
  if (!mHighlight) return full.Substr(0, mRevealed);
  if (mRevealed <= 0) return str();
  // With 10 revealed and a highlight count of 3, 7 stay plain and 3 are highlighted; a count above
  // mRevealed highlights them all.
  const int plain = std::max(0, mRevealed - mHighlightCount);
  return full.Substr(0, plain) + str::Format("<b><font size=\"%i\" color=\"ffdc98\">", mHighlightFontSize) +
         full.Substr(plain, mRevealed - plain) + "</font></b>";
}

void ent_text_teletype::print_at(float px, float py) {
  if (!mGraphic) return;
  // No delay per character: one unit every frame.
  mRevealClock = mSecondsPerChar > 0.0f ? mRevealClock + game_frame_time() / mSecondsPerChar : 1.0f;
  const str full = mGraphic->GetText();
  // At 0.02 s per character a 0.01 s frame adds 0.5, so a unit appears every second frame.
  // Resetting to 0 drops any excess.
  if (mRevealClock >= 1.0f) {
    mRevealClock = 0.0f;
    advance(full);
  }
  // The graphic holds the cut text just for this draw. Without restoring the full text, the next
  // frame would take the cut text as the whole.
  mGraphic->SetText(shown_text(full));
  ent_text::print_at(px, py);
  mGraphic->SetText(full);
}

void ent_text::bind_vars(var_bind_callback& cb) {
  ent_2d::bind_vars(cb);
  bind_text_vars(cb);
}
void ent_text::bind_layout_vars(var_bind_callback& cb) {
  ent_2d::bind_layout_vars(cb);
  bind_text_vars(cb);
}
void ent_text::bind_text_vars(var_bind_callback& cb) {
  cb.bind(var_bind_info(&mFontSize, VT_INT, "Text font size.", "15"), "font_size");
  cb.bind(var_bind_info(&mHAlign, VT_STRING, "Horizontal alignment: left, center, right", "center"), "halign");
  cb.bind(var_bind_info(&mVAlign, VT_STRING, "Horizontal alignment: top, center, bottom", "center"), "valign");
  cb.bind(var_bind_info(&mFontType, VT_STRING, "Type of the font.", ""), "font_type");
  cb.bind(var_bind_info(&mPackedColor, VT_INT, "Color.", "16777215"), "color");
  cb.bind(var_bind_info(&mString, VT_GAME_STRING, "Default string.", ""), "string");
}
