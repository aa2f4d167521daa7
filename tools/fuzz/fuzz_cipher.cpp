// The cipher's decipher check (TCipher::Deciphers), which the players' store asks of every value
// it recovers from a damaged file, beside the decipher itself. The first input byte chooses the
// form: 0 the bytes as the store keeps them, any other value the Base64 text form.
// The check must say yes exactly when the bytes are what Encrypt makes: whatever passes it
// deciphers to a text that enciphers back to the same bytes, and bytes that come back so pass.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/base/str.h"
#include "core/file/cipher.h"
#include "fuzz_prefsdb.h"
#include "fuzz_support.h"

using namespace QM50;

namespace {

[[noreturn]] void Fail(const char* what, bool text, size_t size) {
  std::fprintf(stderr, "fuzz_cipher: %s (%s form, %zu bytes)\n", what, text ? "text" : "bytes", size);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1 || size > (size_t(1) << 20)) return 0;
  static TCipher cipher{str(fuzz::kPrefsKey)};
  const bool text = data[0] != 0;
  const uint8_t* input = data + 1;
  const int length = int(size - 1);
  const bool passes = cipher.Deciphers(input, length, text);
  const int plainSize = cipher.Decrypt(input, length, nullptr, 0, text);
  std::vector<uint8_t> plain(size_t(plainSize > 0 ? plainSize : 0) + 1, 0);
  const bool read = cipher.Decrypt(input, length, plain.data(), plainSize, text) == 0;
  if (!read) Fail("Decrypt refuses the room it asked for", text, size);
  plain.resize(size_t(plainSize > 0 ? plainSize : 0));
  // The bytes the input stands for: the text form's are its Base64 decoding.
  std::vector<uint8_t> bytes;
  if (text) {
    const char* chars = reinterpret_cast<const char*>(input);
    bytes.resize(size_t(Base64DecodedLength(chars, length)));
    if (!bytes.empty()) Base64Decode(chars, length, bytes.data());
  } else {
    bytes.assign(input, input + length);
  }
  const int needed = cipher.Encrypt(plain.data(), int(plain.size()), nullptr, 0, false);
  std::vector<uint8_t> again(size_t(needed > 0 ? needed : 0));
  if (needed <= 0 || cipher.Encrypt(plain.data(), int(plain.size()), again.data(), needed, false) != 0)
    Fail("Encrypt refuses a deciphered text", text, size);
  const bool roundTrip = again == bytes;
  if (passes && !roundTrip) Fail("the check passes bytes that do not encipher back from what they decipher to", text, size);
  if (!passes && roundTrip) Fail("the check refuses bytes Encrypt makes", text, size);
  // The string calls of the text form: whatever they return ends at its length.
  if (text) {
    const str chars(reinterpret_cast<const char*>(input), length);
    const str back = cipher.DecryptString(chars);
    (void)back.ByteLength();
  }
  return 0;
}
