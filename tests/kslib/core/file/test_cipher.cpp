/*
 * Checks the cipher code from the inside out: single Blowfish blocks against published vectors,
 * Base64 in both directions, then TCipher, which pads, enciphers 8-byte blocks without chaining
 * and can give the result as Base64 text. The Encrypt and Decrypt helpers call TCipher twice: a
 * null output returns the size needed, then a buffer of that size is filled and 0 returned. The
 * setting "encryption" changes how key text is read, so a test that needs it holds an
 * EncryptionSetting, built before the TCipher it is to affect.
 */
#include "core/file/cipher.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/file/settings.h"

using namespace QM50;

namespace {

std::vector<uint8_t> Hex(const char* hex) {
  std::vector<uint8_t> out;
  // Digits are taken in pairs, so "4EF9" gives 0x4E, 0xF9; an odd digit at the end is dropped.
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2) {
    unsigned v = 0;
    std::sscanf(hex + i, "%2x", &v);
    out.push_back(uint8_t(v));
  }
  return out;
}

std::string ToHex(const uint8_t* p, int n) {
  std::string s;
  char b[3];
  for (int i = 0; i < n; ++i) {
    std::snprintf(b, sizeof b, "%02X", p[i]);
    s += b;
  }
  return s;
}

uint32_t BE(const uint8_t* p) {
  // The first byte is the most significant: 01 23 45 67 gives 0x01234567. The casts keep the shift
  // by 24 out of signed arithmetic.
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}

// Sets the setting "encryption" for one test and clears it afterwards.
struct EncryptionSetting {
  explicit EncryptionSetting(const char* value) { TSettings::Set("encryption", value); }
  // Writes an empty string, not the value found before, so nested use would not bring back the
  // outer value.
  ~EncryptionSetting() { TSettings::Set("encryption", ""); }
};

std::vector<uint8_t> Encrypt(TCipher& c, const std::vector<uint8_t>& in, bool text) {
  const int need = c.Encrypt(in.data(), int(in.size()), nullptr, 0, text);
  // A negative size would turn into a huge size_t, hence the test before the cast.
  std::vector<uint8_t> out(size_t(need > 0 ? need : 0));
  EXPECT_EQ(c.Encrypt(in.data(), int(in.size()), out.data(), need, text), 0);
  EXPECT_EQ(c.GetLastLength(), need);
  return out;
}

std::vector<uint8_t> Decrypt(TCipher& c, const std::vector<uint8_t>& in, bool text) {
  const int need = c.Decrypt(in.data(), int(in.size()), nullptr, 0, text);
  // One spare byte so that an empty result still has an output to go to.
  std::vector<uint8_t> out(size_t(need > 0 ? need : 0) + 1);
  // The capacity passed is need, without the spare byte, so the cipher is still held to the exact
  // size.
  EXPECT_EQ(c.Decrypt(in.data(), int(in.size()), out.data(), need, text), 0);
  EXPECT_EQ(c.GetLastLength(), need);
  out.pop_back();
  return out;
}

}  // namespace

TEST(Blowfish, PublishedVectors) {
  struct Case {
    const char* key;
    const char* plain;
    const char* cipher;
  } cases[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
      {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> key = Hex(c.key), plain = Hex(c.plain);
    TBlowfishContext ctx;
    ctx.SetKey(key.data(), int(key.size()));
    uint32_t l = BE(plain.data()), r = BE(plain.data() + 4);
    ctx.EncipherBlock(l, r);
    char got[17];
    std::snprintf(got, sizeof got, "%08X%08X", l, r);
    EXPECT_STREQ(got, c.cipher) << "key " << c.key;
    // l and r still hold the enciphered halves, so this must lead back to the plain block.
    ctx.DecipherBlock(l, r);
    EXPECT_EQ(l, BE(plain.data()));
    EXPECT_EQ(r, BE(plain.data() + 4));
  }
}

TEST(Base64, StandardVectorsBothWays) {
  const char* cases[][2] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},
                            {"foo", "Zm9v"},  {"foob", "Zm9vYg=="},  {"fooba", "Zm9vYmE="},
                            {"foobar", "Zm9vYmFy"}, {"\xff\xfe\xfd", "//79"}};
  for (auto& c : cases) {
    const int n = int(std::strlen(c[0]));
    std::string enc(size_t(Base64EncodedLength(n)), '?');
    Base64Encode(reinterpret_cast<const uint8_t*>(c[0]), n, enc.data());
    EXPECT_EQ(enc, c[1]);
    const int m = int(std::strlen(c[1]));
    // Must stop the test on a mismatch: dec is sized from n, and a longer decoded length would
    // write past it.
    ASSERT_EQ(Base64DecodedLength(c[1], m), n) << c[1];
    std::string dec(size_t(n), '?');
    Base64Decode(c[1], m, reinterpret_cast<uint8_t*>(dec.data()));
    EXPECT_EQ(dec, c[0]);
  }
  // Missing padding is supplied; characters outside the alphabet decode as zero bits.
  EXPECT_EQ(Base64DecodedLength("Zg", 2), 1);
  uint8_t b = 0;
  Base64Decode("Zg", 2, &b);
  EXPECT_EQ(b, 'f');
  // Starts as ones, so the zeros tested below can only come from the decoder writing all three
  // bytes.
  uint8_t three[3] = {1, 1, 1};
  Base64Decode("!!!!", 4, three);
  EXPECT_EQ(three[0] | three[1] | three[2], 0);
}

TEST(Cipher, ZeroKeyGivesPublishedBlockAndPadBlock) {
  EncryptionSetting s("morethan12");
  // Without the setting, the last three characters of this key would be replaced by ZZZ, as
  // KeyNormalisation shows, and the key bytes would change.
  TCipher c("AAAAAAAAAAAA");  // nine zero key bytes, cyclically the same as the all-zero key
  const std::vector<uint8_t> out = Encrypt(c, std::vector<uint8_t>(8, 0), false);
  ASSERT_EQ(out.size(), 16u);
  EXPECT_EQ(ToHex(out.data(), 8), "4EF997456198DD78");
  // The second block is eight pad bytes of value 8, enciphered on its own (no chaining).
  TBlowfishContext ctx;
  const uint8_t zero[8] = {};
  ctx.SetKey(zero, 8);
  uint32_t l = 0x08080808, r = 0x08080808;
  ctx.EncipherBlock(l, r);
  char want[17];
  std::snprintf(want, sizeof want, "%08X%08X", l, r);
  EXPECT_EQ(ToHex(out.data() + 8, 8), want);
}

TEST(Cipher, PaddingSizesAndRoundTrips) {
  TCipher c("Qm9sZFNlY3JldA");
  struct Case {
    int plain, binarySize, textSize;
  } cases[] = {{0, 8, 13}, {1, 8, 13}, {7, 8, 13}, {8, 16, 25}, {9, 16, 25}, {16, 24, 33}, {100, 104, 141}};
  // At least one pad byte is added, so the binary size is (plain / 8 + 1) * 8, and the text size
  // is four characters per started group of three bytes plus a NUL. For 9 bytes: 16 binary, 6
  // groups, 24 + 1 = 25.
  for (const Case& k : cases) {
    std::vector<uint8_t> plain(size_t(k.plain));
    // 37 is odd, so no value repeats within these lengths and a swapped or shifted byte shows up.
    for (int i = 0; i < k.plain; ++i) plain[size_t(i)] = uint8_t(i * 37 + 1);
    EXPECT_EQ(c.Encrypt(plain.data(), k.plain, nullptr, 0, false), k.binarySize);
    EXPECT_EQ(c.Encrypt(plain.data(), k.plain, nullptr, 0, true), k.textSize);
    // An output one byte too small is refused and reports the size again.
    std::vector<uint8_t> small(size_t(k.textSize - 1));
    EXPECT_EQ(c.Encrypt(plain.data(), k.plain, small.data(), k.textSize - 1, true), k.textSize);

    const std::vector<uint8_t> bin = Encrypt(c, plain, false);
    EXPECT_EQ(Decrypt(c, bin, false), plain);
    std::vector<uint8_t> text = Encrypt(c, plain, true);
    EXPECT_EQ(text.back(), 0) << "text form ends in a NUL";
    // Leaves Decrypt only the Base64 characters, 12 rather than 13 for one block.
    text.pop_back();
    EXPECT_EQ(Decrypt(c, text, true), plain);
  }
}

TEST(Cipher, DamagedPadGivesFewerOrNoBytes) {
  EncryptionSetting s("morethan12");
  TCipher c("AAAAAAAAAAAA");
  TBlowfishContext ctx;
  const uint8_t zero[8] = {};
  ctx.SetKey(zero, 8);
  struct Case {
    uint8_t lastByte;
    int expected;
  } cases[] = {{1, 7}, {8, 0}, {0, 8}, {9, 0}, {0x80, 0}, {0xFF, 0}};
  // The last plain byte says how many bytes to remove from the 8: 1 leaves 7, 0 leaves 8. Counts
  // above 8 must give 0, not a negative length; 0xFF read as a signed byte would be -1 and give 9.
  for (const Case& k : cases) {
    uint32_t l = 0x41424344, r = 0x45464700u | k.lastByte;
    // TCipher adds a correct pad of its own, so the damaged block is enciphered directly and
    // stored high byte first, the order BE reads.
    ctx.EncipherBlock(l, r);
    uint8_t block[8] = {uint8_t(l >> 24), uint8_t(l >> 16), uint8_t(l >> 8), uint8_t(l),
                        uint8_t(r >> 24), uint8_t(r >> 16), uint8_t(r >> 8), uint8_t(r)};
    EXPECT_EQ(c.Decrypt(block, 8, nullptr, 0, false), k.expected) << int(k.lastByte);
  }
  // A count that is not a multiple of 8 is rounded up with zero bytes, and nothing is read
  // beyond the input.
  uint8_t odd[3] = {1, 2, 3};
  const int n = c.Decrypt(odd, 3, nullptr, 0, false);
  EXPECT_GE(n, 0);
  // The block is filled up to 8 bytes, yet the size reported may not exceed the 3 bytes given.
  EXPECT_LE(n, 3);
  EXPECT_EQ(c.Decrypt(nullptr, 0, nullptr, 0, false), 0);
}

TEST(Cipher, StringForms) {
  TCipher c("SomeKeyText1");
  const str empty = c.EncryptString("");
  EXPECT_EQ(empty.ByteLength(), 12);  // one enciphered NUL: 8 bytes, 12 Base64 characters
  EXPECT_TRUE(c.DecryptString(empty).IsEmpty());
  // The sample "exactly8" fills a block by itself, so its NUL falls into a second one; the
  // accented samples carry bytes above 0x7F.
  const char* texts[] = {"a", "hello, world", "h\xC3\xA9llo w\xC3\xB6rld", "exactly8", "curuser=3"};
  for (const char* t : texts) {
    const str enc = c.EncryptString(t);
    EXPECT_TRUE(enc.IsAscii());
    EXPECT_STREQ(c.DecryptString(enc).c_str(), t);
  }
  EXPECT_TRUE(c.DecryptString("").IsEmpty());
}

TEST(Cipher, KeyNormalisation) {
  struct Case {
    const char* key;
    const char* normalised;
  } cases[] = {
      {"", "ZZZZZZZZZZZZ"},
      {"abcde", "abcdeZZZZZZZ"},
      {"abcdefghijkl", "abcdefghiZZZ"},
      {"abcdefghiZZZ", "abcdefghiZZZ"},
      {"abcdefghijklmnop", "abcdefghiZZZ"},
      {"abc\xC3\xA9", "ZZZZZZZZZZZZ"},
  };
  // The first nine characters are kept and Z fills up to twelve: "abcde" gains seven,
  // "abcdefghijkl" loses "jkl" to ZZZ. One non-ASCII byte turns the whole key into filler.
  for (const Case& k : cases) EXPECT_STREQ(TCipher::NormaliseKeyText(k.key).c_str(), k.normalised) << k.key;

  // Keys that normalise alike encipher alike; a non-ASCII key keys like the filler.
  auto block = [](const char* key) {
    TCipher c(key);
    return c.EncryptString("probe");
  };
  EXPECT_EQ(block("abcdefghijkl"), block("abcdefghiZZZ"));
  EXPECT_EQ(block("\xC3\xA9t\xC3\xA9"), block(""));
  // These differ in the ninth character, the last one that is kept, so the results must differ.
  EXPECT_NE(block("abcdefghijkl"), block("abcdefgh0ZZZ"));

  // With "morethan12" the text is used as given, of any length.
  EncryptionSetting s("morethan12");
  // The setting starts only here, after the table has run without it; block builds a new TCipher
  // on each call and so follows the change.
  EXPECT_STREQ(TCipher::NormaliseKeyText("abcdefghijklmnop").c_str(), "abcdefghijklmnop");
  EXPECT_NE(block("abcdefghijklmnop"), block("abcdefghiZZZ"));
  // The same pair enciphered alike above; now the last three characters count.
  EXPECT_NE(block("abcdefghijkl"), block("abcdefghiZZZ"));
  EXPECT_FALSE(block("").IsEmpty());
}
