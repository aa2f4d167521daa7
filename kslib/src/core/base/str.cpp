/*
 * Implements reference-counted UTF-8 text: str handles share a record holding the bytes, a byte
 * length and character count filled in when first needed, and a cached pair of character index and
 * byte offset. Positions passed by callers are character indexes; a negative one counts from the
 * end, and the index is turned into a byte offset before the text is read. Edits first call Own so
 * that the record has a single holder, then make room, then go through Splice, which moves the
 * bytes and keeps lengths and cache in step. In the length fields -1 means not counted yet, and a
 * null record reads as empty text.
 */
#include "core/base/str.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>
#include <vector>

#include "core/base/threadnumber.h"

namespace QM50 {

namespace {

// Capacity counts the terminating zero, so the smallest record holds texts of up to 15 bytes.
constexpr int kMinCapacity = 16;
const char kEmptyText[1] = {0};

inline bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Sequence length announced by a lead byte.
inline int LeadLength(unsigned char c) {
  // Zero at the terminator: a loop that steps by this length must test for the end itself or it
  // would never advance.
  if (c == 0) return 0;
  // A stray continuation byte (0x80 to 0xBF) counts as a character of one byte, so damaged text
  // can still be stepped through.
  if (c < 0xC0) return 1;
  if (c < 0xE0) return 2;
  if (c < 0xF0) return 3;
  return 4;
}

// Start of the character that ends at byte offset q (q > 0, q a character boundary).
int PrevBoundary(const char* text, int q) {
  // Steps back over continuation bytes, then accepts the lead byte found only if its sequence ends
  // exactly at q. For C3 A9 with q = 2, k stops at 2 and the result is 0; for 'a' followed by a
  // stray 80, 'a' is one byte long, not two, so the result is q - 1. Backward steps thus land on
  // the same boundaries as forward ones.
  int k = 1;
  while (k <= 4 && k <= q && IsContinuation(static_cast<unsigned char>(text[q - k]))) ++k;
  if (k <= 4 && k <= q && Utf8CharBytes(text + q - k) == k) return q - k;
  return q - 1;
}

// Index and offset share one 64-bit word so that a single atomic load or store can't mix the index
// of one position with the offset of another.
inline uint64_t PackCache(int32_t index, int32_t offset) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(index)) << 32) | static_cast<uint32_t>(offset);
}
inline int32_t CacheIndex(uint64_t c) { return static_cast<int32_t>(c >> 32); }
inline int32_t CacheOffset(uint64_t c) { return static_cast<int32_t>(c & 0xFFFFFFFFu); }

// One freed record of the smallest size is kept per thread for that thread's next short text:
// short-lived short texts (a bound call's argument, a key) then cost no heap call. The slot
// is a plain thread-local word; a second thread-local object, made when the first record is
// kept, frees the last one when the thread ends, after which nothing is kept any more.
thread_local TStrData* tSpare = nullptr;
thread_local int8_t tSpareState = 0;  // 0 no clean-up yet, 1 clean-up registered, 2 thread ending

// The state becomes 2 before the slot is freed, so texts released by later thread-local
// destructors go straight to the heap instead of into a slot that nobody would empty again.
struct TSpareCleanup {
  ~TSpareCleanup() {
    tSpareState = 2;
    ::operator delete(tSpare);
    tSpare = nullptr;
  }
};

__attribute__((noinline)) bool RegisterSpareCleanup() {
  // Constructed the first time a thread passes here, which is what registers its destructor to run
  // when that thread ends.
  static thread_local TSpareCleanup cleanup;
  (void)&cleanup;
  tSpareState = 1;
  return true;
}

// Takes over the memory of an already destroyed record. On false the caller still owns it and must
// free it.
inline bool KeepSpare(TStrData* d) {
  if (tSpare != nullptr || tSpareState == 2) return false;
  if (tSpareState == 0) RegisterSpareCleanup();
  tSpare = d;
  return true;
}

// The record and its text buffer are one allocation, the text right after the record.
TStrData* NewRecord(int capacity) {
  const int32_t size = std::max(capacity, kMinCapacity);
  void* memory = nullptr;
  // Reuse is right only for exactly this size, because Release keeps no record of another
  // capacity.
  if (size == kMinCapacity && tSpare != nullptr) {
    memory = tSpare;
    tSpare = nullptr;
  } else {
    memory = ::operator new(sizeof(TStrData) + static_cast<size_t>(size));
  }
  auto* d = new (memory) TStrData;
  d->capacity = size;
  d->text = reinterpret_cast<char*>(d + 1);
  d->text[0] = 0;
  d->refCount.store(1, std::memory_order_relaxed);
  // Both lengths start as unknown. A zero cache means index 0 at offset 0, which is true for every
  // text.
  d->charCount.store(-1, std::memory_order_relaxed);
  d->byteLength.store(-1, std::memory_order_relaxed);
  d->cache.store(0, std::memory_order_relaxed);
  // MayMoveCache compares this with the calling thread when the record is shared.
  d->ownerThread = GetThreadNumber();
  return d;
}

// The bytes need no terminator, since one is added here. Pass -1 for chars when the character
// count isn't known.
TStrData* RecordFromBytes(const char* bytes, int count, int chars) {
  TStrData* d = NewRecord(count + 1);
  if (count > 0) std::memcpy(d->text, bytes, static_cast<size_t>(count));
  d->text[count] = 0;
  d->byteLength.store(count, std::memory_order_relaxed);
  d->charCount.store(chars, std::memory_order_relaxed);
  return d;
}

void Release(TStrData* d) {
  if (!d) return;
  // A count of one is this holder alone: no other thread can take a reference meanwhile, so
  // the record goes without an atomic decrement.
  if (d->refCount.load(std::memory_order_acquire) != 1 && d->refCount.fetch_sub(1, std::memory_order_acq_rel) != 1)
    return;
  // Read before the destructor runs, since the record's fields must not be used after it.
  const bool spare = d->capacity == kMinCapacity;
  d->~TStrData();
  if (spare && KeepSpare(d)) return;
  ::operator delete(d);
}

// Relaxed order is enough: the caller already reaches the record through a live reference, and the
// ordering needed before freeing is supplied in Release.
inline void AddRef(TStrData* d) {
  if (d) d->refCount.fetch_add(1, std::memory_order_relaxed);
}

// The lookup runs at the first comparison, not when it is set, and its result is kept. A null
// result is kept too and means the plain C comparisons are used.
std::atomic<TCollateLookup> gCollateLookup{nullptr};
std::atomic<bool> gCollateSearched{false};
std::atomic<TCollateFunction> gCollate{nullptr};

}  // namespace

// ---------------------------------------------------------------------------------------------
// UTF-8 helpers

int Utf8Encode(uint32_t cp, char* out) {
  // Zero bytes tells the caller there is nothing to store. A negative int cast to unsigned lands
  // above 0x10FFFF and is refused here as well. The buffer needs room for four bytes.
  if (cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF || cp > 0x10FFFF) return 0;
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
    return 1;
  }
  // For example 0xE9 gives C3 A9: the upper bits 3 go into the lead byte, the lower six bits 0x29
  // into the second.
  if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
    return 2;
  }
  if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
    return 3;
  }
  out[0] = static_cast<char>(0xF0 | (cp >> 18));
  out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
  out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
  out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  return 4;
}

// A lead byte whose continuation bytes are missing counts as one byte. The check can't run past
// the end of the text, because the terminator isn't a continuation byte and stops it.
int Utf8CharBytes(const char* text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  int n = LeadLength(p[0]);
  for (int k = 1; k < n; ++k) {
    if (!IsContinuation(p[k])) return 1;
  }
  return n;
}

int Utf8Decode(const char* bytes) {
  // The sum of the marker bits for each sequence length, taken off once at the end instead of
  // masking every byte. For two bytes it is (0xC0 << 6) + 0x80 = 0x3080: C3 A9 adds up to 0x3169,
  // and less 0x3080 that is 0xE9.
  static const uint32_t kOffsets[5] = {0, 0, 0x3080, 0xE2080, 0x3C82080};
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  int n = LeadLength(p[0]);
  if (n == 0) return 0;
  // Zero stands for a malformed byte as well as for the end of the text, so a caller that must
  // tell them apart has to look at the bytes.
  if (n == 1) return p[0] < 0x80 ? p[0] : 0;
  if (Utf8CharBytes(bytes) != n) return 0;
  uint32_t v = 0;
  for (int k = 0; k < n; ++k) v = (v << 6) + p[k];
  return static_cast<int>(v - kOffsets[n]);
}

int Utf8Length(const char* text) {
  if (!text) return 0;
  int count = 0;
  while (*text) {
    text += Utf8CharBytes(text);
    ++count;
  }
  return count;
}

// Stops at the terminator, so an n beyond the text gives its whole byte length.
int Utf8ByteSpan(const char* text, int n) {
  if (!text) return 0;
  const char* p = text;
  for (int i = 0; i < n && *p; ++i) p += Utf8CharBytes(p);
  return static_cast<int>(p - text);
}

bool IsSpaceChar(int cp) {
  if (cp == 0xFEFF) return true;
  return cp >= 0 && cp < 128 && (cp == ' ' || (cp >= '\t' && cp <= '\r'));
}

// Zero for anything outside ASCII, not the character itself: callers test the range first.
int ToLowerChar(int cp) {
  if (cp < 0 || cp >= 128) return 0;
  return (cp >= 'A' && cp <= 'Z') ? cp + 32 : cp;
}

bool IsDigitChar(int cp) { return cp >= '0' && cp <= '9'; }

void SetCollateLookup(TCollateLookup lookup) {
  // The searched flag is cleared last, so a comparison that sees it cleared by this call also sees
  // the new lookup.
  gCollateLookup.store(lookup);
  gCollate.store(nullptr);
  gCollateSearched.store(false);
}

int CompareText(const char* a, const char* b, bool ignoreCase) {
  if (!a) a = kEmptyText;
  if (!b) b = kEmptyText;
  if (!gCollateSearched.load(std::memory_order_acquire)) {
    TCollateLookup lookup = gCollateLookup.load();
    gCollate.store(lookup ? lookup() : nullptr);
    // Stored with release order after gCollate, paired with the acquire load above: a thread that
    // sees the flag set also sees the function.
    gCollateSearched.store(true, std::memory_order_release);
  }
  // A collate function decides alone; ignoreCase matters only to the comparisons below.
  if (TCollateFunction collate = gCollate.load(std::memory_order_relaxed)) return collate(a, b);
  if (ignoreCase) return strcasecmp(a, b);
  int r = std::strcmp(a, b);  // compares as unsigned bytes
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

// ---------------------------------------------------------------------------------------------
// TStrData



int32_t TStrData::Chars() {
  int32_t n = charCount.load(std::memory_order_relaxed);
  // Threads that count at the same time store the same number, so no lock or stronger order is
  // needed.
  if (n < 0) {
    n = Utf8Length(text);
    charCount.store(n, std::memory_order_relaxed);
  }
  return n;
}

// Walks from the cached position when that is shorter than starting over. With index 100 cached, n
// = 90 takes ten steps back, n = 30 starts from 0, and n = 120 goes on forward. An n past the end
// gives the offset of the terminator.
int32_t TStrData::ByteOffsetOf(int32_t n, bool moveCache) {
  if (n <= 0) return 0;
  uint64_t c = cache.load(std::memory_order_relaxed);
  int32_t i = CacheIndex(c);
  int32_t o = CacheOffset(c);
  if (n < i && n > i / 2) {
    for (int32_t k = i; k > n; --k) o = PrevBoundary(text, o);
    i = n;
  } else {
    if (n < i) i = o = 0;
    while (i < n && text[o]) {
      o += Utf8CharBytes(text + o);
      ++i;
    }
  }
  // i is the index actually reached: below n when the text ended first.
  if (moveCache) cache.store(PackCache(i, o), std::memory_order_relaxed);
  return o;
}

// ---------------------------------------------------------------------------------------------
// Construction and assignment

str::str(const char* text) {
  if (!text) {
    mData = RecordFromBytes(kEmptyText, 0, 0);
    return;
  }
  int len = static_cast<int>(std::strlen(text));
  // The character count is filled in only where it needs no scan: a single byte is always one
  // character.
  mData = RecordFromBytes(text, len, len == 0 ? 0 : (len == 1 ? 1 : -1));
}

str::str(const char* bytes, int count) {
  if (!bytes || count < 0) count = 0;
  mData = RecordFromBytes(bytes, count, -1);
}

str::str(int codePoint) {
  char buf[4];
  // Zero or a code point that Utf8Encode refuses makes no record here.
  int n = codePoint == 0 ? 0 : Utf8Encode(static_cast<uint32_t>(codePoint), buf);
  if (n > 0) mData = RecordFromBytes(buf, n, 1);
}

str::str(const str& other) : mData(other.mData) { AddRef(mData); }

void str::ReleaseData(TStrData* data) { Release(data); }

str& str::operator=(const str& other) {
  if (mData != other.mData) {
    AddRef(other.mData);
    Release(mData);
    mData = other.mData;
  }
  return *this;
}

str& str::operator=(str&& other) noexcept {
  // Without this test a move onto itself would release the record and then leave the handle null.
  if (this != &other) {
    Release(mData);
    mData = other.mData;
    other.mData = nullptr;
  }
  return *this;
}

// The copy is made before the old record is released, so text may point into this string's own
// buffer. Assign relies on the same order.
str& str::operator=(const char* text) {
  *this = str(text);
  return *this;
}

void str::Assign(const char* bytes, int count) { *this = str(bytes, count); }

void str::Reserve(int capacity) {
  int bytes = ByteLength();
  // Always a new record, so this also separates the text from other holders. The capacity is never
  // less than the present bytes and their terminator, and the cache starts again at zero.
  TStrData* d = NewRecord(std::max(capacity, bytes + 1));
  if (mData) {
    std::memcpy(d->text, mData->text, static_cast<size_t>(bytes) + 1);
    d->byteLength.store(mData->byteLength.load(std::memory_order_relaxed), std::memory_order_relaxed);
    d->charCount.store(mData->charCount.load(std::memory_order_relaxed), std::memory_order_relaxed);
  } else {
    d->byteLength.store(0, std::memory_order_relaxed);
    d->charCount.store(0, std::memory_order_relaxed);
  }
  Release(mData);
  mData = d;
}

// Must be called before the text is written to, since other handles may share the record. It can
// replace mData, so pointers into the old buffer must be fetched again afterwards.
TStrData* str::Own() {
  if (!mData) {
    mData = RecordFromBytes(kEmptyText, 0, 0);
  } else if (mData->refCount.load(std::memory_order_acquire) > 1) {
    TStrData* d = RecordFromBytes(mData->text, mData->Bytes(), mData->charCount.load(std::memory_order_relaxed));
    Release(mData);
    mData = d;
  }
  return mData;
}

void str::EnsureCapacity(int capacity) {
  Own();
  if (mData->capacity < capacity) Grow(capacity);
}

void str::Grow(int capacity) {
  // At least half as much again as the buffer holds: a text built by appending one piece at a
  // time is copied a logarithmic number of times, not once per piece.
  const int64_t grown = int64_t(mData->capacity) + mData->capacity / 2;
  // From 16 bytes, a need of 18 gives 24, while a need of 100 gives 100. The 64-bit sum keeps the
  // growth from overflowing before it is clamped.
  Reserve(static_cast<int>(std::clamp<int64_t>(grown, capacity, INT32_MAX)));
}

// A sole holder or the thread that made the record may move the cache; other threads sharing it
// can still start from the cached position without storing a new one. Needs a record.
bool str::MayMoveCache() const {
  return mData->refCount.load(std::memory_order_acquire) == 1 || mData->ownerThread == GetThreadNumber();
}

// ---------------------------------------------------------------------------------------------
// Size, access, comparison

int32_t TStrData::CountBytes() {
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  byteLength.store(n, std::memory_order_relaxed);
  return n;
}

int str::Length() const { return mData ? mData->Chars() : 0; }

bool str::IsEmpty() const { return !mData || mData->text[0] == 0; }

bool str::IsAscii() const {
  for (const char* p = c_str(); *p; ++p) {
    if (static_cast<unsigned char>(*p) >= 0x80) return false;
  }
  return true;
}

// An index at or past the end lands on the terminator and gives 0. With five characters, -1 reads
// the last one and -9 is held at the first.
int str::CharAt(int index) const {
  if (!mData) return 0;
  if (index < 0) index = ResolveIndex(index);
  if (index == 0) return Utf8Decode(mData->text);
  return Utf8Decode(mData->text + Offset(index));
}

int str::Compare(const str& other, Flags flags) const {
  if (mData == other.mData) return 0;
  // A null record and an empty one compare equal; against text that isn't empty, the null one
  // sorts first.
  if (!mData) return other.IsEmpty() ? 0 : -1;
  if (!other.mData) return IsEmpty() ? 0 : 1;
  int r = CompareText(mData->text, other.mData->text, (flags & kIgnoreCase) != 0);
  return r < 0 ? -1 : (r > 0 ? 1 : 0);
}

bool str::BytesEqual(const char* bytes, int count) const {
  // Lengths are compared first so that memcmp stays inside both texts. Equality is by bytes and
  // doesn't ask the collate function, unlike Compare.
  return ByteLength() == count && std::memcmp(c_str(), bytes, static_cast<size_t>(count)) == 0;
}

bool operator==(const str& a, const char* b) {
  if (!b) b = kEmptyText;
  return a.BytesEqual(b, static_cast<int>(std::strlen(b)));
}

int str::ResolveIndex(int index) const {
  if (index >= 0) return index;
  // With five characters, -2 gives 3 and -9 gives 0. Indexes past the end are returned unchanged,
  // so callers check the upper bound.
  return std::max(0, Length() + index);
}

int str::ResolveStart(int start, Flags flags) const {
  int len = Length();
  // Backward on an empty text this would be -1; the searches return before that for an empty text.
  if (start == kDefaultStart) return (flags & kBackward) ? len - 1 : 0;
  return std::min(len, ResolveIndex(start));
}

// ---------------------------------------------------------------------------------------------
// Search

namespace {

// Matches a pattern (lower-cased when ignoring case) at a byte offset of text. Without ignoring
// case the bytes must be equal; with it, ASCII text characters are lower-cased and every other
// character (and any byte that is not valid UTF-8) must be equal as it is.
bool MatchAt(const char* text, int textBytes, int off, const str& pat, bool ignoreCase) {
  int pb = pat.ByteLength();
  // Also keeps the character loop below inside the text, as it advances through both by equal byte
  // counts.
  if (off + pb > textBytes) return false;
  if (!ignoreCase) return std::memcmp(text + off, pat.c_str(), static_cast<size_t>(pb)) == 0;
  const char* p = pat.c_str();
  const char* t = text + off;
  while (*p) {
    int pn = Utf8CharBytes(p);
    int tn = Utf8CharBytes(t);
    if (pn != tn) return false;
    int tc = Utf8Decode(t);
    // Zero means a malformed byte in the text, which must match the pattern's byte exactly.
    if (tc == 0) {
      if (std::memcmp(p, t, static_cast<size_t>(pn)) != 0) return false;
    } else {
      if (tc < 128) tc = ToLowerChar(tc);
      if (tc != Utf8Decode(p)) return false;
    }
    p += pn;
    t += tn;
  }
  return true;
}

}  // namespace

int str::Find(const str& pattern, Flags flags, int start) const {
  if (IsEmpty()) return -1;
  int len = Length();
  int n = ResolveStart(start, flags);
  bool backward = (flags & kBackward) != 0;
  if (n >= len) {
    if (!backward) return -1;
    // A backward search from past the end begins at the last character instead of failing.
    n = len - 1;
  }
  // A shared copy: MakeLower gives it a record of its own, so the caller's pattern keeps its case.
  str pat = pattern;
  bool ignoreCase = (flags & kIgnoreCase) != 0;
  if (ignoreCase) pat.MakeLower();
  int m = pat.Length();
  // With kAfterMatch the result is the index after the match: "bc" in "abcd" gives 3 instead of 1.
  int add = (flags & kAfterMatch) ? m : 0;
  const char* text = mData->text;
  int bytes = mData->Bytes();
  // From here the character index n and byte offset off move together, one character per step, so
  // the index needn't be resolved again.
  int off = Offset(n);
  if (backward) {
    for (;;) {
      if (MatchAt(text, bytes, off, pat, ignoreCase)) return n + add;
      if ((flags & kAtStartOnly) || n == 0) return -1;
      off = PrevBoundary(text, off);
      --n;
    }
  }
  // The last start that can still fit: for five characters and a pattern of two, n runs up to 3.
  // An empty pattern matches at the start position.
  while (n < len - m + 1 && text[off]) {
    if (MatchAt(text, bytes, off, pat, ignoreCase)) return n + add;
    if (flags & kAtStartOnly) return -1;
    off += Utf8CharBytes(text + off);
    ++n;
  }
  return -1;
}

int str::FindChar(int codePoint, Flags flags, int start) const {
  if (IsEmpty()) return -1;
  int len = Length();
  int n = ResolveStart(start, flags);
  bool backward = (flags & kBackward) != 0;
  if (n >= len) {
    if (!backward) return -1;
    n = len - 1;
  }
  bool ignoreCase = (flags & kIgnoreCase) != 0;
  if (ignoreCase && codePoint >= 0 && codePoint < 128) codePoint = ToLowerChar(codePoint);
  int add = (flags & kAfterMatch) ? 1 : 0;
  const char* text = mData->text;
  int off = Offset(n);
  auto matches = [&](int o) {
    int c = Utf8Decode(text + o);
    if (ignoreCase && c < 128) c = ToLowerChar(c);
    return c == codePoint;
  };
  if (backward) {
    for (;;) {
      if (matches(off)) return n + add;
      if ((flags & kAtStartOnly) || n == 0) return -1;
      off = PrevBoundary(text, off);
      --n;
    }
  }
  while (text[off]) {
    if (matches(off)) return n + add;
    if (flags & kAtStartOnly) return -1;
    off += Utf8CharBytes(text + off);
    ++n;
  }
  return -1;
}

namespace {

// Shared by both set searches: wantIn picks between the first character in the set and the first
// one outside it. The record and the cache permission come from the caller, because this function
// isn't a member.
int FindInSet(const str& self, TStrData* data, bool moveCache, const str& set, int start, bool wantIn) {
  int n = self.ResolveStart(start, 0);
  if (n >= self.Length()) return -1;
  // The set's code points, sorted for bisection; small sets stay on the stack.
  int small[32];
  std::vector<int> large;
  int* codes = small;
  int count = 0;
  if (set.Length() > 32) {
    large.resize(static_cast<size_t>(set.Length()));
    codes = large.data();
  }
  for (const char* p = set.c_str(); *p; p += Utf8CharBytes(p)) codes[count++] = Utf8Decode(p);
  std::sort(codes, codes + count);
  const char* text = data->text;
  for (int off = data->ByteOffsetOf(n, moveCache); text[off]; off += Utf8CharBytes(text + off), ++n) {
    bool in = std::binary_search(codes, codes + count, Utf8Decode(text + off));
    if (in == wantIn) return n;
  }
  return -1;
}

}  // namespace

int str::FindOneOf(const str& set, int start) const {
  if (IsEmpty() || set.IsEmpty()) return -1;
  return FindInSet(*this, mData, MayMoveCache(), set, start, true);
}

// An empty set excludes nothing, so the character at the start position is the answer; FindOneOf
// returns -1 for it instead.
int str::FindNotOneOf(const str& set, int start) const {
  if (IsEmpty()) return -1;
  return FindInSet(*this, mData, MayMoveCache(), set, start, false);
}

// ---------------------------------------------------------------------------------------------
// Modification

// Replaces removeBytes bytes (removeChars characters) at byteOffset by count bytes holding
// insertChars characters (-1: unknown). Keeps the byte length exact and the character count
// exact or unknown. The record must be private.
void str::Splice(int byteOffset, int removeBytes, int removeChars, const char* bytes, int count,
                 int insertChars) {
  // The inserted bytes must not lie in this record, since growing frees it and the move below
  // shifts it; callers hold a copy where that could happen.
  TStrData* d = mData;
  int oldBytes = d->Bytes();
  int newBytes = oldBytes - removeBytes + count;
  if (d->capacity < newBytes + 1) {
    Grow(newBytes + 1);
    d = mData;
  }
  char* t = d->text;
  int tail = byteOffset + removeBytes;
  // The tail and its terminator move first, or the inserted bytes would overwrite them. Replacing
  // two bytes at offset 1 of "hello" with three moves "lo" and the zero from offset 3 to 4.
  std::memmove(t + byteOffset + count, t + tail, static_cast<size_t>(oldBytes - tail) + 1);
  if (count > 0) std::memcpy(t + byteOffset, bytes, static_cast<size_t>(count));
  d->byteLength.store(newBytes, std::memory_order_relaxed);
  int chars = d->charCount.load(std::memory_order_relaxed);
  // A continuation byte right after a seam may join the character before it, so the count is
  // only kept when both seams start a fresh character.
  auto seamOk = [&](int at) { return !IsContinuation(static_cast<unsigned char>(t[at])); };
  bool seams = seamOk(byteOffset + count) && (count == 0 || seamOk(byteOffset));
  if (!seams) {
    d->charCount.store(-1, std::memory_order_relaxed);
    d->ResetCache();
    return;
  }
  if (chars >= 0 && insertChars >= 0 && removeChars >= 0) {
    d->charCount.store(chars - removeChars + insertChars, std::memory_order_relaxed);
  } else {
    d->charCount.store(-1, std::memory_order_relaxed);
  }
  // A cached position before the edit still holds; one at or after it may have shifted.
  if (CacheOffset(d->cache.load(std::memory_order_relaxed)) >= byteOffset) d->ResetCache();
}

str& str::operator+=(const str& other) {
  if (other.IsEmpty()) return *this;
  // Appending to an empty text shares the other record instead of copying its bytes.
  if (IsEmpty()) {
    *this = other;
    return *this;
  }
  str keep(other);  // survives when other is *this
  int at = Own()->Bytes();
  int otherChars = keep.mData->charCount.load(std::memory_order_relaxed);
  EnsureCapacity(at + keep.ByteLength() + 1);
  Splice(at, 0, 0, keep.c_str(), keep.ByteLength(), otherChars);
  return *this;
}

void str::Append(const char* bytes, int count) {
  if (!bytes || count <= 0) return;
  const char* base = c_str();
  if (bytes >= base && bytes < base + ByteLength() + 1) {
    str copy(bytes, count);  // the bytes live in our own buffer, which may move
    Append(copy.c_str(), count);
    return;
  }
  int at = Own()->Bytes();
  EnsureCapacity(at + count + 1);
  Splice(at, 0, 0, bytes, count, -1);
}

void str::AppendChar(int codePoint) {
  char buf[4];
  int n = codePoint == 0 ? 0 : Utf8Encode(static_cast<uint32_t>(codePoint), buf);
  if (n == 0) return;
  int at = Own()->Bytes();
  // Room for the longest sequence, four bytes, and the terminator.
  EnsureCapacity(at + 5);
  Splice(at, 0, 0, buf, n, 1);
}

str str::operator+(const str& other) const {
  if (other.IsEmpty()) return *this;
  if (IsEmpty()) return other;
  int a = ByteLength();
  int b = other.ByteLength();
  TStrData* d = NewRecord(a + b + 1);
  std::memcpy(d->text, c_str(), static_cast<size_t>(a));
  std::memcpy(d->text + a, other.c_str(), static_cast<size_t>(b) + 1);
  d->byteLength.store(a + b, std::memory_order_relaxed);
  int ca = mData->charCount.load(std::memory_order_relaxed);
  int cb = other.mData->charCount.load(std::memory_order_relaxed);
  // If the right text begins with a continuation byte, it may join the last character of the left
  // one, and the two counts could no longer be added.
  bool seam = !IsContinuation(static_cast<unsigned char>(d->text[a]));
  d->charCount.store(ca >= 0 && cb >= 0 && seam ? ca + cb : -1, std::memory_order_relaxed);
  return str(d);
}

str str::operator+(int codePoint) const {
  // Shares the record at first; AppendChar then makes its own copy, so this text stays unchanged.
  str r(*this);
  r.AppendChar(codePoint);
  return r;
}

void str::Insert(int index, const str& other) {
  if (other.IsEmpty()) return;
  int idx = ResolveIndex(index);
  if (idx == 0) {
    *this = other + *this;
    return;
  }
  if (idx >= Length()) {
    *this += other;
    return;
  }
  // Taken before Own: when other is *this, the extra holder makes Own copy, and keep still has the
  // old bytes in a separate buffer.
  str keep(other);
  Own();
  int off = Offset(idx);
  Splice(off, 0, 0, keep.c_str(), keep.ByteLength(), keep.mData->charCount.load(std::memory_order_relaxed));
}

void str::Erase(int start, int count) {
  if (IsEmpty()) return;
  int len = Length();
  // Unlike ResolveIndex, this doesn't hold a far negative start at 0: with five characters, -7
  // becomes -2 and nothing is erased.
  if (start < 0) start += len;
  if (start < 0 || start >= len || count == 0) return;  // a start before the text erases nothing
  // A negative count, or one that reaches too far, erases to the end.
  if (count < 0 || count > len - start) count = len - start;
  Own();
  int off = Offset(start);
  int end = start + count < len ? Offset(start + count) : mData->Bytes();
  Splice(off, end - off, count, nullptr, 0, 0);
}

str& str::Replace(const str& find, const str& replacement, Flags flags, int start) {
  if (IsEmpty() || find.IsEmpty()) return *this;  // an empty find text changes nothing
  // Copies, because either argument may be this very text, which changes during the loop.
  str f(find);
  str r(replacement);
  Own();
  // kAfterMatch is dropped because Splice needs the index where the match begins, not where it
  // ends.
  Flags searchFlags = flags & ~(kAll | kAfterMatch);
  int findBytes = f.ByteLength();
  int findChars = f.Length();
  int replChars = r.Length();
  for (;;) {
    int at = Find(f, searchFlags, start);
    if (at < 0) break;
    int off = Offset(at);
    // The pattern's byte length is right for the matched text even when case is ignored, since
    // MatchAt demands equal byte lengths character by character.
    Splice(off, findBytes, findChars, r.c_str(), r.ByteLength(), replChars);
    if (!(flags & kAll)) break;
    if (flags & kBackward) {
      // Nothing lies before index 0, and a start of -1 would count from the end and search the
      // text again.
      if (at == 0) break;
      start = at - 1;
    } else {
      // Continues after the inserted text, so replacing "a" with "aa" doesn't find its own output
      // and loop forever.
      start = at + replChars;
    }
  }
  return *this;
}

void str::MakeLower() {
  if (IsEmpty()) return;
  Own();
  for (char* p = mData->text; *p; ++p) {
    // Each change is one ASCII byte for another, so the lengths and the cache stay valid.
    if (*p >= 'A' && *p <= 'Z') *p = static_cast<char>(*p + 32);
  }
}

// ---------------------------------------------------------------------------------------------
// Extraction and conversion

str str::Substr(int start, int count) const {
  // A count of -1 means up to the end; lower values give an empty text. With five characters,
  // start -3 and count 2 take the characters at 2 and 3.
  if (IsEmpty() || count == 0 || count < -1) return str();
  int len = Length();
  int idx = ResolveIndex(start);
  if (idx >= len) return str();
  if (count == -1 || count > len - idx) count = len - idx;
  int off = Offset(idx);
  int end = idx + count < len ? Offset(idx + count) : mData->Bytes();
  return str(RecordFromBytes(mData->text + off, end - off, count));
}

int str::ToInt(int start) const {
  if (IsEmpty()) return 0;
  int idx = ResolveIndex(start);
  if (idx >= Length()) return 0;
  // atoi skips leading blanks and stops at the first character that isn't part of the number, so
  // "12px" gives 12 and text without a number gives 0.
  return std::atoi(mData->text + Offset(idx));
}

uint32_t str::ToUnsigned(int start, int base) const {
  if (IsEmpty()) return 0;
  int idx = ResolveIndex(start);
  if (idx >= Length()) return 0;
  // Base 0 is let through: strtoul then picks the base from the prefix, 0x for hexadecimal or 0
  // for octal.
  if (base != 0 && (base < 2 || base > 36)) return 0;
  return static_cast<uint32_t>(std::strtoul(mData->text + Offset(idx), nullptr, base));
}

float str::ToFloat(int start) const {
  if (IsEmpty()) return 0.0f;
  int idx = ResolveIndex(start);
  if (idx >= Length()) return 0.0f;
  // atof follows the C locale setting for its decimal point.
  return static_cast<float>(std::atof(mData->text + Offset(idx)));
}

str str::FromInt(int value) { return Printf("%d", value); }

str str::Printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  str r = VPrintf(format, args);
  va_end(args);
  return r;
}

str str::VPrintf(const char* format, va_list args) {
  if (!format) return str();
  char buf[4096];
  va_list again;
  // The first vsnprintf uses up args, so a second pass over a long result needs its own copy.
  va_copy(again, args);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  if (n < 0) {
    va_end(again);
    return str();
  }
  // n leaves out the terminator: 4095 bytes still fit the buffer, 4096 don't and are formatted
  // again straight into a record of the right size.
  if (n < static_cast<int>(sizeof buf)) {
    va_end(again);
    return str(buf, n);
  }
  TStrData* d = NewRecord(n + 1);
  std::vsnprintf(d->text, static_cast<size_t>(n) + 1, format, again);
  va_end(again);
  return str(d);
}

str str::RepeatChar(int count, char byte) {
  if (count <= 0 || byte == 0) return str();
  TStrData* d = NewRecord(count + 1);
  std::memset(d->text, byte, static_cast<size_t>(count));
  d->text[count] = 0;
  // The character count stays unknown, because a byte of 0x80 or more isn't necessarily a
  // character by itself.
  d->byteLength.store(count, std::memory_order_relaxed);
  return str(d);
}

}  // namespace QM50
