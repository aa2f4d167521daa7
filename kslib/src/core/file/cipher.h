#pragma once

#include <cstdint>

#include "core/base/str.h"

namespace QM50 {

// Blowfish state: the four S-boxes, the P-array and the length of the last output of the
// TCipher that owns it.
struct TBlowfishContext {
  uint32_t S[4][256];
  uint32_t P[18];
  int32_t lastLength = 0;

  // Standard key schedule over the published tables; the key bytes are used cyclically.
  // A key of length 0 leaves the P-array as published.
  void SetKey(const uint8_t* key, int length);
  void EncipherBlock(uint32_t& left, uint32_t& right) const;
  void DecipherBlock(uint32_t& left, uint32_t& right) const;
};

// Base64 with the standard alphabet and "=" padding, no line breaks.
// Base64EncodedLength: 4 x ceil(n / 3). Base64Encode writes that many characters (no NUL).
int Base64EncodedLength(int byteCount);
void Base64Encode(const uint8_t* in, int length, char* out);
// The decoded length of a text of `length` characters: the length rounded up to a multiple of 4
// with "=", three bytes per four characters, one less per trailing "=". Characters outside the
// alphabet decode as zero bits.
int Base64DecodedLength(const char* in, int length);
// Writes Base64DecodedLength bytes into out.
void Base64Decode(const char* in, int length, uint8_t* out);

// The SDK's symmetric cipher: Blowfish in 8-byte blocks with pad bytes, optionally in Base64 text
// form. Keyed once from a key text of 12 Base64 characters (9 key bytes).
class TCipher {
 public:
  explicit TCipher(const str& keyText);
  ~TCipher();
  TCipher(const TCipher&) = delete;
  TCipher& operator=(const TCipher&) = delete;

  // 0 on success; otherwise the output size needed (a null output asks for it).
  int Encrypt(const uint8_t* input, int inputLength, uint8_t* output, int outputSize, bool textForm);
  int Decrypt(const uint8_t* input, int inputLength, uint8_t* output, int outputSize, bool textForm);
  int GetLastLength() const;
  // Whether input is what Encrypt makes with this key: whole blocks whose padding deciphers to
  // the pad bytes Encrypt writes. Bytes enciphered with another key, or damaged in their last
  // block, fail this but for a chance of about one in 255.
  bool Deciphers(const uint8_t* input, int inputLength, bool textForm);

  str EncryptString(const str& text);
  str DecryptString(const str& textForm);

  // The 12-character key text the constructor keys with, as the setting "encryption" decides.
  static str NormaliseKeyText(const str& keyText);

 private:
  TBlowfishContext* mContext;
};

}  // namespace QM50
