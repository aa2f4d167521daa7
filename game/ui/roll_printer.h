#pragma once

// A bounded list of coloured text lines drawn newest at the bottom, as one block of rich text
// over a background picture: the box of the developer console. Developer builds only.

#ifdef KS_DEVELOPER_BUILD

#include <cstdint>
#include <deque>

#include "core/base/str.h"
#include "entities/ent_text.h"
#include "entities/ent_texture.h"

class roll_printer {
 public:
  struct line {
    QM50::str text;
    int32_t colour = 0;  // 0xRRGGBB
  };

  roll_printer();
  virtual ~roll_printer();
  roll_printer(const roll_printer&) = delete;
  roll_printer& operator=(const roll_printer&) = delete;

  // Appends each piece of the text cut at line feeds as a line of that colour, up to the first
  // empty piece; every line beyond the maximum pushes out the oldest.
  void add_text(const QM50::str& text, int32_t colour);
  // Appends one line as markup to the text entity's text.
  virtual void format_line(const QM50::str& text, int32_t colour);
  // Top-left corner of the box.
  void set_position(float x, float y);
  void set_size(int32_t width, int32_t height);
  // The text entity's parameters from the box, then size and position again.
  void relayout();
  void set_background(const QM50::str& image);
  // Centred horizontally, at the bottom of the screen above the bottom margin.
  void dock_bottom();
  // All lines over the background (while visible); the text entity is emptied afterwards.
  void draw();
  void clear();

  const std::deque<line>& lines() const { return mLines; }
  int32_t line_count() const { return mLineCount; }
  int32_t max_lines() const { return mMaxLines; }
  float box_x() const { return mBoxX; }
  float box_y() const { return mBoxY; }
  int32_t box_width() const { return mBoxWidth; }
  int32_t box_height() const { return mBoxHeight; }
  bool printer_visible() const { return mVisible; }
  // The markup last drawn (the text entity's text before it was emptied).
  const QM50::str& last_markup() const { return mLastMarkup; }
  ent_texture& background() { return mBackground; }

 protected:
  std::deque<line> mLines;
  int32_t mLineCount = 0;
  bool mVisible = true;
  ent_text mText;
  ent_texture mBackground;
  float mBoxX = 100.0f, mBoxY = 548.0f;
  int32_t mBoxWidth = 824, mBoxHeight = 200;
  QM50::str mFont;
  int32_t mFontSize = 15;
  int32_t mBottomMargin = 0;
  int32_t mMaxLines = 13;
  // The markup composed by the frame's format_line calls.
  QM50::str mMarkup;
  QM50::str mLastMarkup;
};

#endif  // KS_DEVELOPER_BUILD
