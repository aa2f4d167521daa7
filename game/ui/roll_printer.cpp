/*
 * Keeps a bounded queue of coloured lines and turns it into one block of font markup on each
 * visible draw. add_text feeds the queue; draw has format_line append every line to the shared
 * markup string, then hands the result to the text entity. The line limit follows from box height
 * and font size in set_size, which relayout, dock_bottom and set_background also go through.
 */
#include "ui/roll_printer.h"

#ifdef KS_DEVELOPER_BUILD

#include "base/screen_size.h"

using QM50::str;

roll_printer::roll_printer() { mLines.clear(); }

roll_printer::~roll_printer() { clear(); }

void roll_printer::add_text(const str& text, int32_t colour) {
  int start = 0;
  const int length = text.Length();
  // "a\nb" gives "a" (0 to 1) and "b" (2 to 3), then start is 4 and the loop ends. A trailing line
  // feed leaves an empty piece, which stops it.
  while (start <= length) {
    int end = text.FindChar('\n', 0, start);
    if (end < 0) end = length;
    const str piece = text.Substr(start, end - start);
    if (piece.IsEmpty()) break;
    if (++mLineCount > mMaxLines && !mLines.empty()) {
      mLines.pop_front();
      --mLineCount;
    }
    mLines.push_back({piece, colour});
    start = end + 1;
  }
}

void roll_printer::format_line(const str& text, int32_t colour) {
  mMarkup += str::Printf("<font color=\"%X\">", unsigned(colour)) + text + "</font><br>";
}

void roll_printer::set_position(float x, float y) {
  mBoxX = x;
  mBoxY = y;
  mBackground.set_corner_pos(x, y);
}

void roll_printer::set_size(int32_t width, int32_t height) {
  mBoxWidth = width;
  mBoxHeight = height;
  // Whole lines only: 200 / 15 gives 13. A font size of 0 or less gives 0 rather than a division
  // by zero.
  mMaxLines = mFontSize > 0 ? height / mFontSize : 0;
  mText.set_size(width, height);
  int32_t w = 0, h = 0;
  mBackground.get_size(&w, &h);
  if (w > 0 && h > 0) mBackground.set_scale_xy(float(width) / float(w), float(height) / float(h));
}

void roll_printer::relayout() {
  text_params p;
  p.text = str();
  p.width = mBoxWidth;
  p.height = mBoxHeight;
  p.flags = 0;
  p.font = mFont;
  p.size = mFontSize;
  p.colour = 0xffffff;
  mText.set_params(p);
  set_size(mBoxWidth, mBoxHeight);
  set_position(mBoxX, mBoxY);
}

void roll_printer::set_background(const str& image) {
  mBackground.load(image);
  set_size(mBoxWidth, mBoxHeight);
  set_position(mBoxX, mBoxY);
}

void roll_printer::dock_bottom() {
  mBoxX = float((int32_t(screen_width()) - mBoxWidth) / 2);
  mBoxY = float(int32_t(screen_height()) - mBoxHeight - mBottomMargin);
  relayout();
}

void roll_printer::draw() {
  if (mVisible) {
    mMarkup = str();
    for (const line& l : mLines) format_line(l.text, l.colour);
    mText.set_text(mMarkup);
    mLastMarkup = mMarkup;
    mBackground.print();
    mText.print_at(mBoxX + float(mBoxWidth / 2), mBoxY + float(mBoxHeight / 2));
  }
  mMarkup = str();
  mText.set_text(str());
}

void roll_printer::clear() {
  mLines.clear();
  mLineCount = 0;
}

#endif  // KS_DEVELOPER_BUILD
