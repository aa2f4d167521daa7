/*
 * Handles typing and drawing in one step, print(), which takes a typed text, changes mText at
 * mCaret and then draws background, text and caret. mCaret is the number of characters left of the
 * caret and stays between 0 and the text's length. set_background() records the picture's own
 * size, from which set_size() works out the scale.
 */
#include "ui/edit.h"

#ifdef KS_DEVELOPER_BUILD

#include "base/key_input.h"
#include "base/screen_size.h"
#include "core/base/rect.h"
#include "core/text/textgraphic.h"

using QM50::str;

edit::edit() = default;
edit::~edit() = default;

void edit::set_background(const str& image) {
  mBackground.load(image);
  mCaretImage.load(str("ui/cursor.jpg"));
  mBackground.get_size(&mBackgroundWidth, &mBackgroundHeight);
  text_params p;
  p.width = int32_t(screen_width());
  p.height = mBackgroundHeight;
  p.flags = 0;
  p.size = 15;
  mTextEntity.set_params(p);
  set_size(mBackgroundWidth, mBackgroundHeight);
}

void edit::set_text(const str& text) {
  mText = text;
  mCaret = text.Length();
}

void edit::set_pos(float x, float y) {
  ent_2d::set_pos(x, y);
  // The picture is placed by its middle: with x 100 and width 300 it goes to 250.
  mBackground.set_pos(x + float(mWidth) / 2.0f, y);
  mOriginX = x;
  mOriginY = y;
}

void edit::set_size(int32_t w, int32_t h) {
  ent_2d::set_size(w, h);
  // Only the width is stretched. The test avoids a division by zero before a background is loaded.
  if (mBackgroundWidth > 0) mBackground.set_scale_xy(float(w) / float(mBackgroundWidth), 1.0f);
  mTextEntity.set_size(w, h);
  // The background's middle depends on the width, so the position is applied again after each
  // resize.
  set_pos(mX, mY);
}

void edit::print() {
  if (!is_active()) return;
  const str typed = game_key_input().pop_text(mInputLevel);
  const int first = typed.IsEmpty() ? 0 : typed.CharAt(0);
  // An empty text gives 0 and changes nothing; codes below 32 are never inserted.
  if (first < 32) {
    if (first == 8 && mCaret > 0) {
      // With "abcd" and the caret at 3, the caret becomes 2 and "ab" + "d" remains.
      --mCaret;
      mText = mText.Substr(0, mCaret) + mText.Substr(mCaret + 1);
    } else if (first == 13) {
      // Enter and Escape return before any drawing and before mResult is reset at the end, so the
      // owner can read the result after this call.
      mResult = kEnter;
      return;
    } else if (first == 27) {
      mResult = kEscape;
      return;
    }
  } else if (mText.Length() < kMaxLength) {
    mText = mText.Substr(0, mCaret) + typed + mText.Substr(mCaret);
    mCaret += 1;
  }
  mShown = mText;

  float caretOffset = 0.0f;
  if (QM50::TTextGraphic* g = mTextEntity.get_graphic()) {
    // Only the part left of the caret is measured, in the entity's own graphic, so this comes
    // before the entity gets the whole line.
    g->SetText(mShown.Substr(0, mCaret));
    QM50::TRect extent;
    g->GetTextExtent(extent, 1.0f);
    caretOffset = float(extent.right - extent.left);
  }
  mBackground.print();
  mTextEntity.set_text(mShown);
  // The text entity draws centred on its point: its top-left corner goes to the line's left
  // edge, half the height above the line's centre.
  int32_t tw = 0, th = 0;
  mTextEntity.get_size(&tw, &th);
  mTextEntity.print_at(mX + float(tw) / 2.0f, mY - float(mHeight / 2) + float(th) / 2.0f);
  mCaretImage.print_at(mOriginX + caretOffset + 3.0f, mOriginY);
  mResult = kNothing;
}

#endif  // KS_DEVELOPER_BUILD
