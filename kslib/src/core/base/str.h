#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

namespace QM50 {

// ---------------------------------------------------------------------------------------------
// UTF-8 helpers on C text. A character is a lead byte plus the continuation bytes its lead asks
// for; a byte that does not start a complete sequence (a stray continuation byte, a lead byte
// followed by too few continuation bytes) is one character of its own, and its bytes are kept.
// ---------------------------------------------------------------------------------------------

// Writes the UTF-8 form of a code point (1 to 4 bytes); returns the byte count. Writes nothing
// and returns 0 for U+FEFF, U+FFFE, U+FFFF and anything above U+10FFFF.
int Utf8Encode(uint32_t codePoint, char* out);
// The code point of the character at the given bytes; 0 at the terminator and for a byte that
// is not a complete sequence.
int Utf8Decode(const char* bytes);
// Number of characters in a C text.
int Utf8Length(const char* text);
// Byte length of the first n characters, stopping early at the terminator.
int Utf8ByteSpan(const char* text, int n);
// Byte length of the character that starts at text (0 at the terminator).
int Utf8CharBytes(const char* text);

bool IsSpaceChar(int codePoint);   // ASCII white space and U+FEFF
int ToLowerChar(int codePoint);    // ASCII lower case below 128, 0 above
bool IsDigitChar(int codePoint);   // ASCII digits only

// Text comparison used by str::Compare: a collation function when one is installed, otherwise
// the C library's case-insensitive compare (ignoreCase) or an unsigned byte compare (-1, 0, 1).
int CompareText(const char* a, const char* b, bool ignoreCase);

// Collation seam. A lookup returns the collation function to use, or null for none. CompareText
// calls the lookup once, on its first comparison after the lookup was set, and keeps the answer.
// Setting a new lookup (or null) makes the next comparison ask again.
using TCollateFunction = int (*)(const char* a, const char* b);
using TCollateLookup = TCollateFunction (*)();
void SetCollateLookup(TCollateLookup lookup);

// The shared record behind str. Counts are filled lazily by whichever thread asks first (all
// threads compute the same value); the index cache is one word, so a reader never sees half of
// it. Only the owner thread moves the cache of a record that is shared (see str).
struct TStrData {
  char* text;                         // UTF-8, NUL-terminated, never null
  std::atomic<int32_t> refCount;
  std::atomic<int32_t> charCount;     // -1 when not yet known
  std::atomic<int32_t> byteLength;    // -1 when not yet known
  int32_t capacity;                   // buffer size, terminator included
  std::atomic<uint64_t> cache;        // (character index << 32) | byte offset
  int32_t ownerThread;                // SDK thread number of the creator

  int32_t Bytes() {
    const int32_t n = byteLength.load(std::memory_order_relaxed);
    return n >= 0 ? n : CountBytes();
  }
  int32_t CountBytes();
  int32_t Chars();
  // Byte offset of character n (n >= 0); stops at the terminator for n past the end. Walks from
  // the cached pair when that is nearer; moveCache stores the result as the new pair.
  int32_t ByteOffsetOf(int32_t n, bool moveCache);
  void ResetCache() { cache.store(0, std::memory_order_relaxed); }
};

struct TFormatState;

// Reference-counted, copy-on-write UTF-8 text. Every index counts characters; a negative index
// counts from the end. Null and the empty text are the same value.
//
// Copies of one text, and one const str, may be read by several threads at once; a str object
// must not be changed while another thread uses it. The index cache of a record shared by
// several str values is moved only by the thread that created the record (other threads still
// start their walk from it), so scans on the creating thread stay linear.
class str {
 public:
  using Flags = int32_t;
  static constexpr Flags kIgnoreCase = 1;   // ASCII letters only
  static constexpr Flags kAll = 2;          // Replace: every occurrence
  static constexpr Flags kBackward = 4;     // search from the start index towards the beginning
  static constexpr Flags kAfterMatch = 8;   // return the index just after the match
  static constexpr Flags kAtStartOnly = 16; // test the start position only
  static constexpr int kDefaultStart = -100000000;

  str() = default;
  str(const char* text);  // NOLINT: implicit by design
  str(const char* bytes, int count);
  explicit str(int codePoint);
  str(const str& other);
  str(str&& other) noexcept : mData(other.mData) { other.mData = nullptr; }
  ~str() {
    if (mData) ReleaseData(mData);
  }

  str& operator=(const str& other);
  str& operator=(str&& other) noexcept;
  str& operator=(const char* text);
  void Assign(const char* bytes, int count);
  void Reserve(int capacity);

  const char* c_str() const { return mData ? mData->text : ""; }
  int ByteLength() const { return mData ? mData->Bytes() : 0; }
  int Length() const;
  bool IsEmpty() const;
  bool NotEmpty() const { return !IsEmpty(); }
  bool IsAscii() const;
  int CharAt(int index) const;

  int Compare(const str& other, Flags flags = 0) const;

  int Find(const str& pattern, Flags flags = 0, int start = kDefaultStart) const;
  int FindChar(int codePoint, Flags flags = 0, int start = kDefaultStart) const;
  int FindOneOf(const str& set, int start = kDefaultStart) const;
  int FindNotOneOf(const str& set, int start = kDefaultStart) const;

  str& operator+=(const str& other);
  str& operator+=(const char* text) { return *this += str(text); }
  void Append(const char* bytes, int count);
  void AppendChar(int codePoint);
  str operator+(const str& other) const;
  str operator+(const char* text) const { return *this + str(text); }
  str operator+(int codePoint) const;
  void Insert(int index, const str& other);
  void Erase(int start, int count);
  str& Replace(const str& find, const str& replacement, Flags flags = 0,
               int start = kDefaultStart);
  void MakeLower();

  str Substr(int start, int count = -1) const;
  int ToInt(int start = 0) const;
  uint32_t ToUnsigned(int start = 0, int base = 10) const;
  float ToFloat(int start = 0) const;
  float AsFloat() const { return ToFloat(0); }

  int ResolveIndex(int index) const;
  int ResolveStart(int start, Flags flags) const;

  static str FromInt(int value);
  static str Printf(const char* format, ...) __attribute__((format(printf, 1, 2)));
  static str VPrintf(const char* format, va_list args);
  static str RepeatChar(int count, char byte);

  // Typed formatting (defined in core/strformat.h, included below).
  template <typename... Args>
  static str Format(const str& format, const Args&... args);
  template <typename... Args>
  void AssignFormat(const str& format, const Args&... args);

  std::string_view View() const { return std::string_view(c_str(), static_cast<size_t>(ByteLength())); }

  // Equality and ordering are byte order (independent of any collation), so str keys behave
  // the same in ordered maps and hash maps.
  friend bool operator==(const str& a, const str& b) { return a.BytesEqual(b.c_str(), b.ByteLength()); }
  friend bool operator==(const str& a, const char* b);
  friend bool operator<(const str& a, const str& b) { return a.View() < b.View(); }
  friend bool operator<=(const str& a, const str& b) { return a.View() <= b.View(); }
  friend bool operator>(const str& a, const str& b) { return a.View() > b.View(); }
  friend bool operator>=(const str& a, const str& b) { return a.View() >= b.View(); }
  friend str operator+(const char* a, const str& b) { return str(a) + b; }

 private:
  explicit str(TStrData* data) : mData(data) {}
  static void ReleaseData(TStrData* data);
  bool BytesEqual(const char* bytes, int count) const;
  TStrData* Own();                       // makes the record private (creates one for null)
  void EnsureCapacity(int capacity);     // grows (see Grow) when short
  void Grow(int capacity);               // to capacity, and at least by half the current buffer
  bool MayMoveCache() const;             // owner-thread rule for the index cache
  int Offset(int index) const { return mData->ByteOffsetOf(index, MayMoveCache()); }
  void Splice(int byteOffset, int removeBytes, int removeChars, const char* bytes, int count,
              int insertChars);

  TStrData* mData = nullptr;
};

}  // namespace QM50

template <>
struct std::hash<QM50::str> {
  size_t operator()(const QM50::str& s) const noexcept { return std::hash<std::string_view>()(s.View()); }
};

#include "core/base/strformat.h"
