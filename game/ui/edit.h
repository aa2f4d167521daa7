#pragma once

// The one-line text entry of the developer console, drawn as a game entity: while active it
// takes one typed text per frame from the game's keyboard state at its input level, keeps its
// text and caret, and reports Enter and Escape to its owner. Developer builds only.

#ifdef KS_DEVELOPER_BUILD

#include <cstdint>

#include "core/base/str.h"
#include "entities/ent_text.h"
#include "entities/ent_texture.h"
#include "entities/ui_item.h"

class edit : public ui_item {
 public:
  static constexpr int32_t kMaxLength = 256;
  enum : int32_t { kNothing = 0, kEnter = 1, kEscape = 2 };

  edit();
  ~edit() override;

  // Update and draw (see the source).
  void print() override;
  // x is the line's left edge, y its vertical centre.
  void set_pos(float x, float y) override;
  void set_size(int32_t w, int32_t h) override;

  // The background picture (its size becomes the edit's) and the caret "ui/cursor.jpg".
  void set_background(const QM50::str& image);
  QM50::str get_text() const { return mText; }
  // The caret goes to the end.
  void set_text(const QM50::str& text);
  void clear() { set_text(QM50::str()); }
  int32_t caret() const { return mCaret; }
  // 1 Enter, 2 Escape in the frame just printed, else 0.
  int32_t result() const { return mResult; }
  void set_input_level(int32_t level) { mInputLevel = level; }
  int32_t input_level() const { return mInputLevel; }
  int32_t background_height() const { return mBackgroundHeight; }

 private:
  ent_texture mBackground;
  ent_texture mCaretImage;
  ent_text mTextEntity;
  int32_t mCaret = 0;
  QM50::str mText;
  QM50::str mShown;
  float mOriginX = 0.0f, mOriginY = 0.0f;
  int32_t mBackgroundWidth = 0, mBackgroundHeight = 0;
  int32_t mInputLevel = 0;
  int32_t mResult = kNothing;
};

#endif  // KS_DEVELOPER_BUILD
