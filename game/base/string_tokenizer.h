#pragma once

// Reads the tokens of a text cut at a separator text. The search for the next separator starts
// one character after the token start, so tokens are never empty except at the end.

#include "core/base/str.h"

class string_tokenizer {
 public:
  void set_text(const QM50::str& text) {
    mText = text;
    mTokenStart = mSeparatorPosition = 0;
  }
  void set_separator(const QM50::str& separator) {
    mSeparator = separator;
    mTokenStart = mSeparatorPosition = 0;
  }
  // The next token; the empty text once the text is used up.
  QM50::str next_token();

 private:
  QM50::str mText;
  QM50::str mSeparator;
  int mTokenStart = 0;
  int mSeparatorPosition = 0;
};
