/*
 * Turns a credits file into markup, lays it out twice and scrolls it by the clock. Init builds the
 * text, the layout and the height of one copy; PostDraw derives the position from the elapsed time
 * alone, so the speed does not depend on the frame rate. The header colour must be turned into
 * text before the first line is formatted, because format_line writes it into the markup.
 */
#include "ui/win_credits.h"

#include <algorithm>
#include <cmath>

#include "base/checked_number.h"
#include "base/text_escape.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/file/settings.h"
#include "core/render/renderer.h"
#include "core/text/textgraphic.h"
#include "core/window/text.h"
#include "core/window/windowmanager.h"
#include "core/window/windowstyle.h"
#include "sound/music_manager.h"

using QM50::str;

namespace {

// One colour component as two hexadecimal digits: times 255, truncated, within 0..255.
int colour_byte(float v) {
  // Written as a negated test so that a NaN also gives 0 instead of reaching the integer
  // conversion.
  if (!(v > 0.0f)) return 0;
  // For example 0.5 gives 127.5, which is cut to 127 and printed as 7f.
  return std::min(255, int(v * 255.0f));
}

}  // namespace

win_credits::win_credits() : mClock(QM50::TClock::Create()) { mClock->Start(); }

// Defined here because the header only declares TTextGraphic, and unique_ptr needs the complete
// type to delete it.
win_credits::~win_credits() = default;

void win_credits::Init(QM50::TWindowStyle& style) {
  win_base_fx::Init(style);
  mCycleTime = checked_int(style.GetFloat("time", 0.0), INT32_MIN, INT32_MAX, "win_credits time");
  mFont = style.GetString("font", str());
  mFontSize = checked_int(style.GetFloat("fontsize", 16.0), INT32_MIN, INT32_MAX, "win_credits fontsize");
  // The roll's arithmetic (the window height plus two lines) stays well inside int32.
  if (mFontSize < 1 || mFontSize > kMaxFontSize) {
    const int32_t taken = mFontSize < 1 ? 1 : kMaxFontSize;
    QM50::DebugLog(str::Format("win_credits: font size %d is taken as %d", int(mFontSize), int(taken)));
    mFontSize = taken;
  }
  mTextColour = style.GetColor("fontcolor", QM50::TVec4(1, 1, 1, 1));
  mHeaderColour = style.GetColor("headercolor", QM50::TVec4(1, 1, 1, 1));
  mHeaderColourText = str::Printf("%02x%02x%02x%02x", colour_byte(mHeaderColour.x), colour_byte(mHeaderColour.y),
                                  colour_byte(mHeaderColour.z), colour_byte(mHeaderColour.w));
  mFile = style.GetString("file", str());

  // Blank lines first, so the text starts below the window's lower edge.
  const uint32_t height = uint32_t(std::max(0, GetHeight()));
  // The clamp above keeps the divisor at 1 or more. A height of 600 and a font size of 16 give 37
  // + 1 = 38, and with the line feed set below 39 blank lines, or 624 pixels at 16 each.
  const uint32_t blanks = height / uint32_t(mFontSize) + 1;
  mText = "\n";
  for (uint32_t i = 0; i < blanks; ++i) mText += "\n";
  QM50::TFile* file = mFile.IsEmpty() ? nullptr : QM50::FileOpen(mFile, 0);
  if (!file) {
    QM50::DebugLog(str::Format("win_credits: the credits file '%s' cannot be read; no credits are shown", mFile.c_str()));
    // Drops the blank lines too, so text() is empty after a failed open.
    mText = str();
  } else {
    char buffer[1024];
    while (QM50::FileGets(file, buffer, int(sizeof buffer))) {
      str line(buffer);
      // The line end goes (a last line may have none).
      if (line.ByteLength() > 0 && (line.CharAt(-1) == '\n')) line.Erase(-1, 1);
      mText += format_line(line);
    }
    QM50::FileClose(file);
  }
  // While the first copy leaves at the top, the second follows with the same content, so the jump
  // back to position 0 does not show.
  const str both = mText + mText;
  const QM50::TVec4 colour(mTextColour);
  mGraphic = QM50::TTextGraphic::Create(both, GetWidth(), GetHeight(), QM50::TTextGraphic::kCentre, mFont, mFontSize,
                                        colour);
  mScrollDistance = 0.0f;
  if (mGraphic) {
    QM50::TRect extent;
    mGraphic->GetTextExtent(extent, 1.0f);
    // The extent covers both copies, so half of it is one pass: 2000 pixels give 1000.
    mScrollDistance = float(extent.bottom - extent.top) / 2.0f;
  }
  // The start time is taken at the first PostDraw, so time spent loading does not move the text.
  mStarted = false;
}

str win_credits::format_line(const str& line) const {
  // Trailing white space (ASCII white space and the byte-order mark), then leading blanks.
  int end = line.Length();
  while (end > 0 && QM50::IsSpaceChar(line.CharAt(end - 1))) --end;
  // A line of blanks only ends with start and end both 0 and still yields a line feed, which keeps
  // empty lines as spacing.
  int start = 0;
  while (start < end && (line.CharAt(start) == ' ' || line.CharAt(start) == '\t')) ++start;
  str out;
  for (int i = start; i < end; ++i) {
    const int c = line.CharAt(i);
    if (c == '[')
      out += str("<font color='") + mHeaderColourText + "'>";
    else if (c == ']')
      out += "</font>";
    else
      out.AppendChar(c);
  }
  out += "\n";
  return out;
}

void win_credits::PostChildrenInit(QM50::TWindowStyle& style) {
  win_base_fx::PostChildrenInit(style);
  QM50::TWindowManager* wm = QM50::TWindowManager::Instance();
  QM50::TWindow* top = wm ? wm->GetTopModal() : nullptr;
  // Searched from the top modal window, not from this one, so the version text may sit beside the
  // credits window.
  QM50::TWindow* version = top ? top->FindChildWindow("credits_version", -1) : nullptr;
  if (QM50::TText* text = QM50::TText::Cast(version))
    text->SetText(escape_markup(QM50::TSettings::Get("version", str())));
  else if (version)
    QM50::DebugLog(str("win_credits: credits_version is not a text window; the version is not shown"));
}

void win_credits::PostDraw() {
  // The base returns early when the window is inactive, but only from its own work: the roll and
  // the music below go on.
  win_base_fx::PostDraw();
  const uint32_t now = uint32_t(mClock->GetTime());
  if (!mStarted) {
    mStarted = true;
    mStartTime = now;
  }
  float position = 0.0f;
  if (mCycleTime > 0) {
    const uint32_t elapsed = uint32_t(now - mStartTime) % uint32_t(mCycleTime);
    position = float(double(elapsed) * double(mScrollDistance) / double(mCycleTime));
  }
  mFirstLine = position / float(mFontSize);
  if (mGraphic) {
    QM50::TRenderer* renderer = QM50::TRenderer::Instance();
    const bool entered = renderer && renderer->Begin2d();
    mGraphic->SetScroll(mFirstLine);
    // One extra line above and one below the window, so lines partly scrolled in or out are still
    // drawn.
    const int64_t shown = int64_t(std::max(0, GetHeight())) + 2 * int64_t(mFontSize);
    mGraphic->Draw(QM50::TVec2(0.0f, -float(mFontSize)), uint32_t(std::min<int64_t>(shown, UINT32_MAX)), 1.0f, 1.0f,
                   nullptr);
    // Ends the 2D pass only if this call began it.
    if (entered) renderer->End2d();
  }
  if (music_manager* music = game_music()) music->update();
}
