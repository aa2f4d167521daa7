#pragma once

// The credits: a text file, one credits line per file line with header passages in square
// brackets, scrolls up through the window at a constant speed and starts again seamlessly (the
// text is laid out twice and one pass moves by one copy's height). A text child
// "credits_version" shows the program's version. The music programme keeps running meanwhile.

#include <cstdint>
#include <memory>

#include "core/base/clock.h"
#include "core/base/str.h"
#include "core/base/vec.h"
#include "ui/win_base_fx.h"

namespace QM50 {
class TTextGraphic;
}

class win_credits : public win_base_fx {
 public:
  static QM50::TWindow* Create() { return new win_credits(); }
  static QM50::TWindowClassId ClassId() { return &win_credits::Create; }
  static win_credits* Cast(QM50::TWindow* w) { return w && w->IsKindOf(ClassId()) ? static_cast<win_credits*>(w) : nullptr; }

  // A larger "fontsize" is taken as this.
  static constexpr int32_t kMaxFontSize = 1024;

  win_credits();
  ~win_credits() override;

  const char* GetClassName() const override { return "win_credits"; }
  bool IsKindOf(QM50::TWindowClassId id) const override { return id == ClassId() || win_base_fx::IsKindOf(id); }
  bool IsA(QM50::TWindowClassId id) const override { return IsKindOf(id); }

  // Style keys: "font", "fontsize" (default 16; below 1 counts as 1), "time" (milliseconds of
  // one pass; 0 or less keeps the text still), "fontcolor", "headercolor" (four numbers 0..1,
  // default white), "file" (the credits text; a missing file shows nothing).
  void Init(QM50::TWindowStyle& style) override;
  void PostChildrenInit(QM50::TWindowStyle& style) override;
  void PostDraw() override;

  // One file line as markup: trailing white space and leading blanks and tabs go, "[" opens a
  // header passage in the header colour, "]" closes it; a line break ends it.
  QM50::str format_line(const QM50::str& line) const;

  const QM50::str& header_colour_text() const { return mHeaderColourText; }
  const QM50::str& text() const { return mText; }
  float scroll_distance() const { return mScrollDistance; }
  int32_t font_size() const { return mFontSize; }
  // The text's first shown line (a fraction of lines) at the last draw.
  float first_line() const { return mFirstLine; }

 private:
  std::unique_ptr<QM50::TTextGraphic> mGraphic;
  std::shared_ptr<QM50::TClock> mClock;
  bool mStarted = false;
  uint32_t mStartTime = 0;
  float mScrollDistance = 0.0f;
  float mFirstLine = 0.0f;
  QM50::str mFont;
  int32_t mFontSize = 16;
  int32_t mCycleTime = 0;
  QM50::TVec4 mTextColour{1, 1, 1, 1};
  QM50::TVec4 mHeaderColour{1, 1, 1, 1};
  QM50::str mHeaderColourText;
  QM50::str mFile;
  QM50::str mText;
};
