/*
 * Hands out one token per call; the last one sets the separator position to -1, which ends the
 * reading until a setter rewinds it.
 */
#include "base/string_tokenizer.h"

using QM50::str;

str string_tokenizer::next_token() {
  if (mSeparatorPosition == -1) return str();
  const int from = mTokenStart + 1;
  mSeparatorPosition = mSeparator.IsEmpty() || from >= mText.Length() ? -1 : mText.Find(mSeparator, 0, from);
  const str token = mSeparatorPosition < 0 ? mText.Substr(mTokenStart) : mText.Substr(mTokenStart, mSeparatorPosition - mTokenStart);
  mTokenStart = mSeparatorPosition + mSeparator.Length();
  return token;
}
