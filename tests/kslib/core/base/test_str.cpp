/*
 * Tests str, a UTF-8 text whose indexes count characters while its buffer counts bytes. Copies
 * share one buffer until one of them changes, and the character count, byte count and last index
 * position are cached, so many checks compare a used string with a fresh one or with a recount.
 * Tables cover the flags and index rules of the search and edit methods, and a random test plays
 * the same edits on a code point model. The last tests cover sharing between threads and the reuse
 * of freed records.
 */
#include "core/base/str.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/base/threadnumber.h"

using QM50::str;

namespace {

// Reference model: the text as code points.
std::u32string Decode(const str& s) {
  // Reads through CharAt rather than the bytes, so it also tests the walk by index. Fit only for
  // valid text, since a bad byte reads as 0.
  std::u32string out;
  for (int i = 0; i < s.Length(); ++i) out.push_back(static_cast<char32_t>(s.CharAt(i)));
  return out;
}

std::string Encode(const std::u32string& cps) {
  std::string out;
  for (char32_t c : cps) {
    // Four bytes hold the longest UTF-8 sequence; the encoder returns how many it used and adds no
    // terminator.
    char buf[4];
    int n = QM50::Utf8Encode(c, buf);
    out.append(buf, static_cast<size_t>(n));
  }
  return out;
}

// Length and ByteLength as cached must agree with a fresh count of the bytes.
void ExpectCountsExact(const str& s) {
  // strlen stops at the first zero byte, so this helper suits only texts without one inside.
  EXPECT_EQ(s.ByteLength(), static_cast<int>(std::strlen(s.c_str())));
  EXPECT_EQ(s.Length(), QM50::Utf8Length(s.c_str()));
}

}  // namespace

TEST(Str, NullAndEmptyAreTheSameValue) {
  str null;
  str empty("");
  // The cast picks the pointer constructor, as a bare nullptr or 0 could mean another overload.
  str fromNullPtr(static_cast<const char*>(nullptr));
  for (const str* s : {&null, &empty, &fromNullPtr}) {
    EXPECT_EQ(s->Length(), 0);
    EXPECT_EQ(s->ByteLength(), 0);
    EXPECT_STREQ(s->c_str(), "");
    EXPECT_TRUE(s->IsEmpty());
    EXPECT_EQ(s->CharAt(0), 0);
    EXPECT_EQ(s->Find("a"), -1);
    EXPECT_TRUE(s->Substr(0).IsEmpty());
  }
  EXPECT_TRUE(null == empty);
  EXPECT_FALSE(null != empty);
  EXPECT_EQ(null.Compare(empty), 0);
  EXPECT_LT(null.Compare("a"), 0);
  EXPECT_GT(str("a").Compare(null), 0);
}

TEST(Str, CharacterIndexes) {
  str s("h\xC3\xA9llo");  // "héllo"
  EXPECT_EQ(s.Length(), 5);
  EXPECT_EQ(s.ByteLength(), 6);
  // Negative indexes count from the end: -1 is the last of 5 characters and -4 is index 1. One
  // that still falls before the text, such as -10, is clamped to the first character, while an
  // index past the end gives 0.
  struct Case { int index; int expected; } cases[] = {
      {0, 'h'}, {1, 0xE9}, {2, 'l'}, {4, 'o'}, {5, 0}, {100, 0}, {-1, 'o'}, {-4, 0xE9}, {-10, 'h'}};
  for (const auto& c : cases) EXPECT_EQ(s.CharAt(c.index), c.expected) << c.index;
  // Walks in every direction from the cached position agree with a fresh string.
  std::vector<int> order = {4, 1, 3, 2, 0, 4, 3, 1, 2, 4, 0, 3};
  for (int i : order) EXPECT_EQ(s.CharAt(i), str("h\xC3\xA9llo").CharAt(i)) << i;
  EXPECT_FALSE(s.IsAscii());
  EXPECT_FALSE(str("\xC3\xA9 and ascii").IsAscii());
  EXPECT_TRUE(str("plain").IsAscii());
}

TEST(Str, Construction) {
  EXPECT_EQ(str(0x41), "A");
  EXPECT_EQ(str(0xE9), "\xC3\xA9");
  EXPECT_EQ(str(0x20AC), "\xE2\x82\xAC");
  EXPECT_EQ(str(0x1F600), "\xF0\x9F\x98\x80");
  // Zero, the byte order mark, the two noncharacters, a value beyond U+10FFFF and a negative one
  // are refused and give an empty text.
  for (int cp : {0, 0xFEFF, 0xFFFE, 0xFFFF, 0x110000, -5}) EXPECT_TRUE(str(cp).IsEmpty()) << cp;
  // The explicit length counts bytes and keeps the zero in the middle.
  str bytes("ab\0cd", 5);
  EXPECT_EQ(bytes.ByteLength(), 5);
  EXPECT_EQ(str::RepeatChar(3, '-'), "---");
  EXPECT_TRUE(str::RepeatChar(0, '-').IsEmpty());
  EXPECT_EQ(str::FromInt(-42), "-42");
}

TEST(Str, Find) {
  // The rows show what the flag bits do: 1 ignores ASCII case, 4 searches from the back, 8 returns
  // the index after the match (3 + 2 = 5 for "lo") and 16 accepts a match only at the start index.
  // A negative start counts from the end, so -1 begins at the last character.
  struct Case {
    const char* text;
    const char* pattern;
    int flags;
    int start;
    int expected;
  } cases[] = {
      {"hello", "lo", 0, str::kDefaultStart, 3},
      {"hello", "lo", 8, str::kDefaultStart, 5},
      {"hello", "lo", 16, 0, -1},
      {"hello", "lo", 16, 3, 3},
      {"hello", "lo", 4, str::kDefaultStart, 3},
      {"hello", "l", 4, str::kDefaultStart, 3},
      {"hello", "l", 4, 2, 2},
      {"hello", "L", 1, str::kDefaultStart, 2},
      {"hello", "L", 0, str::kDefaultStart, -1},
      {"h\xC3\xA9llo", "\xC3\x89", 1, str::kDefaultStart, -1},  // É does not match é
      {"h\xC3\xA9llo", "\xC3\xA9L", 1, str::kDefaultStart, 1},
      {"h\xC3\xA9llo", "llo", 0, str::kDefaultStart, 2},
      {"hello", "o", 0, -1, 4},
      {"hello", "h", 0, -1, -1},
      {"hello", "", 0, 2, 2},
      {"hello", "hello!", 0, str::kDefaultStart, -1},
      {"aaa", "aa", 4, str::kDefaultStart, 1},
      {"ab", "\xC3\xA9\xC3\xA9", 0, str::kDefaultStart, -1},  // longer in bytes than the text
  };
  for (const auto& c : cases) {
    EXPECT_EQ(str(c.text).Find(c.pattern, c.flags, c.start), c.expected)
        << c.text << " / " << c.pattern << " flags " << c.flags << " start " << c.start;
  }
}

TEST(Str, FindCharAndSets) {
  // Character indexes: a is 0, the comma 1, b 2, the semicolon 3, é 4, the dash 5 and c 6. The
  // two-byte é must not shift what follows it.
  str s("a,b;\xC3\xA9-c");
  EXPECT_EQ(s.FindChar(','), 1);
  EXPECT_EQ(s.FindChar(',', str::kAfterMatch), 2);
  EXPECT_EQ(s.FindChar(0xE9), 4);
  EXPECT_EQ(s.FindChar('A', str::kIgnoreCase), 0);
  EXPECT_EQ(s.FindChar('a', str::kBackward), 0);
  // A backward search from 2 looks at 2, 1 and 0 only, so the semicolon at 3 isn't found.
  EXPECT_EQ(s.FindChar(';', str::kBackward, 2), -1);
  EXPECT_EQ(s.FindChar('-', str::kAtStartOnly, 5), 5);
  EXPECT_EQ(s.FindOneOf(";-"), 3);
  EXPECT_EQ(s.FindOneOf("-\xC3\xA9"), 4);
  EXPECT_EQ(s.FindOneOf(";-", 4), 5);
  EXPECT_EQ(s.FindOneOf(""), -1);
  EXPECT_EQ(s.FindOneOf("x"), -1);
  EXPECT_EQ(s.FindNotOneOf("ab,;"), 4);
  // No character belongs to an empty set, so the start index itself is the answer.
  EXPECT_EQ(s.FindNotOneOf("", 3), 3);
  EXPECT_EQ(s.FindNotOneOf("a", 100), -1);
  EXPECT_EQ(str("   x").FindNotOneOf(" "), 3);
}

TEST(Str, Replace) {
  // Flag 2 replaces every match; without it only one is replaced. The search resumes beyond the
  // inserted text, so turning "%" into "%%" doesn't match its own output. A backward replacement
  // goes on before the match for the same reason.
  struct Case {
    const char* text;
    const char* find;
    const char* repl;
    int flags;
    int start;
    const char* expected;
  } cases[] = {
      {"50% of 10%", "%", "%%", 2, str::kDefaultStart, "50%% of 10%%"},
      {"50% of 10%", "%", "%%", 0, str::kDefaultStart, "50%% of 10%"},
      {"aXbXc", "X", "", 2, str::kDefaultStart, "abc"},
      {"aXbXc", "x", "--", 2 | 1, str::kDefaultStart, "a--b--c"},
      {"aXbXc", "X", "Y", 2, 2, "aXbYc"},
      {"aXbXc", "X", "Y", 4, str::kDefaultStart, "aXbYc"},
      {"aXbXc", "X", "YY", 2 | 4, str::kDefaultStart, "aYYbYYc"},
      {"a", "a", "aa", 2 | 4, str::kDefaultStart, "aa"},  // stops at the start, no endless loop
      {"aaa", "a", "aa", 2, str::kDefaultStart, "aaaaaa"},
      {"h\xC3\xA9llo", "\xC3\xA9", "e", 2, str::kDefaultStart, "hello"},
      {"hello", "", "x", 2, str::kDefaultStart, "hello"},  // an empty find text changes nothing
      {"hello", "", "", 2, str::kDefaultStart, "hello"},
      {"", "a", "b", 2, str::kDefaultStart, ""},
  };
  for (const auto& c : cases) {
    str s(c.text);
    str& r = s.Replace(c.find, c.repl, c.flags, c.start);
    // Replace edits the text in place and returns the same object, which lets calls be chained.
    EXPECT_EQ(&r, &s);
    EXPECT_EQ(s, c.expected) << c.text << " / " << c.find << " -> " << c.repl;
    ExpectCountsExact(s);
  }
}

TEST(Str, SubstrEraseInsert) {
  // A count of -1 means up to the end, while 0 and other negative counts give nothing. A start of
  // -2 is index 1 of "abc", and -10 is clamped to 0.
  struct SubCase { int start, count; const char* expected; } subs[] = {
      {1, -1, "bc"}, {3, -1, ""}, {-2, 1, "b"}, {0, 100, "abc"}, {1, 0, ""}, {1, -2, ""}, {-10, 2, "ab"}};
  for (const auto& c : subs) EXPECT_EQ(str("abc").Substr(c.start, c.count), c.expected) << c.start << "," << c.count;
  EXPECT_EQ(str("h\xC3\xA9llo").Substr(1, 2), "\xC3\xA9l");

  // Erase treats a start before the text differently from Substr: it does nothing instead of
  // clamping to 0. A count of -1 again runs to the end.
  struct EraseCase { const char* text; int start, count; const char* expected; } erases[] = {
      {"abc", -1, -1, "ab"},   {"abc", 0, 100, ""},   {"abc", 1, 1, "ac"},  {"abc", 3, 1, "abc"},
      {"abc", -10, 1, "abc"},  // a start still before the text erases nothing
      {"abc", 1, 0, "abc"},    {"h\xC3\xA9llo", 1, 1, "hllo"}, {"h\xC3\xA9llo", 1, -1, "h"}};
  for (const auto& c : erases) {
    str s(c.text);
    s.Erase(c.start, c.count);
    EXPECT_EQ(s, c.expected) << c.text << " " << c.start << "," << c.count;
    ExpectCountsExact(s);
  }

  // An index past the end appends. A negative one counts from the end and inserts before that
  // character, so -1 in "ab" gives "aéb".
  struct InsertCase { const char* text; int index; const char* what; const char* expected; } inserts[] = {
      {"ab", 0, "x", "xab"}, {"ab", 10, "x", "abx"}, {"ab", 1, "x", "axb"},
      {"ab", -1, "\xC3\xA9", "a\xC3\xA9" "b"}, {"ab", 1, "", "ab"}, {"", 0, "x", "x"}};
  for (const auto& c : inserts) {
    str s(c.text);
    s.Insert(c.index, c.what);
    EXPECT_EQ(s, c.expected) << c.text << " " << c.index;
    ExpectCountsExact(s);
  }
}

TEST(Str, AppendAndCounts) {
  str s("ab");
  // Characters that can't be stored are dropped without changing the text or its counts.
  s.AppendChar(0xFEFF);
  s.AppendChar(0);
  EXPECT_EQ(s, "ab");
  EXPECT_EQ(s.Length(), 2);
  s.AppendChar(0xE9);
  EXPECT_EQ(s.Length(), 3);
  s += str("\xE2\x82\xAC");
  // The second argument counts bytes, so only "xy" is added.
  s.Append("xyz", 2);
  EXPECT_EQ(s, "ab\xC3\xA9\xE2\x82\xACxy");
  ExpectCountsExact(s);
  // If the append has to move to a larger buffer, the source bytes must be copied before the old
  // buffer goes. The two bytes are "b" and the first half of é.
  s.Append(s.c_str() + 1, 2);  // bytes from its own buffer
  EXPECT_EQ(s, "ab\xC3\xA9\xE2\x82\xACxyb\xC3");
  // Self-append has the same aliasing problem: 11 bytes must become exactly 22. The split é now
  // stands before "a" and still counts as one bad byte.
  s += s;
  EXPECT_EQ(s.ByteLength(), 22);
  ExpectCountsExact(s);

  str t = str("x") + "y";
  EXPECT_EQ("<" + t + ">", "<xy>");
  // The integer is added as a code point, not as digits.
  EXPECT_EQ(t + 0x41, "xyA");
  EXPECT_EQ(str("AbC-\xC3\x89").Replace("-", "").Length(), 4);
  str lower("AbC\xC3\x89");
  lower.MakeLower();
  // Only ASCII letters are lowered; the É keeps its bytes.
  EXPECT_EQ(lower, "abc\xC3\x89");
}

// A text built one piece at a time (escaping a long name, a reply read line by line) moves to a
// bigger buffer a logarithmic number of times: each move copies the whole text, so a move per
// piece makes building a long text quadratic. Every way of appending grows the same way.
TEST(Str, AppendingGrowsTheBufferGeometrically) {
  constexpr int kPieces = 100000;
  const struct {
    const char* what;
    std::function<void(str&, int)> append;
  } ways[] = {
      {"AppendChar", [](str& s, int i) { s.AppendChar(i % 2 ? 0xE9 : '<'); }},
      {"Append", [](str& s, int) { s.Append("ab", 2); }},
      {"operator+=", [](str& s, int) { s += str("\\<"); }},
      {"Insert at the end", [](str& s, int) { s.Insert(s.Length(), str("x")); }},
  };
  for (const auto& way : ways) {
    SCOPED_TRACE(way.what);
    str s("start");
    int moves = 0;
    const char* buffer = s.c_str();
    for (int i = 0; i < kPieces; ++i) {
      way.append(s, i);
      // A move is noticed by the change of the buffer's address.
      if (s.c_str() != buffer) ++moves;
      buffer = s.c_str();
    }
    // Growing from a few bytes to about 200000 takes some 16 doublings, or under 30 steps at a
    // factor of 1.5. A bound of 64 allows for either, while a move per piece would come near
    // 100000.
    EXPECT_LT(moves, 64);
    ExpectCountsExact(s);
  }
}

TEST(Str, CopyBeforeChange) {
  // Each entry must really change "AbcAbc", because the copy is compared for inequality
  // afterwards. Reserve alone alters no text, so its entry appends as well.
  const std::vector<std::pair<const char*, std::function<void(str&)>>> mutators = {
      {"+=", [](str& s) { s += "!"; }},
      {"Append", [](str& s) { s.Append("!?", 1); }},
      {"AppendChar", [](str& s) { s.AppendChar('!'); }},
      {"Insert", [](str& s) { s.Insert(2, "!"); }},
      {"Erase", [](str& s) { s.Erase(1, 2); }},
      {"Replace", [](str& s) { s.Replace("b", "B", str::kAll); }},
      {"MakeLower", [](str& s) { s.MakeLower(); }},
      {"Reserve", [](str& s) { s.Reserve(100); s += "!"; }},
  };
  for (const auto& [name, mutate] : mutators) {
    str original("AbcAbc");
    str copy = original;
    // Equal addresses prove that the buffer is shared before the change; otherwise the test would
    // pass without touching the copy-before-change path.
    EXPECT_EQ(copy.c_str(), original.c_str()) << name << ": a copy shares the text";
    mutate(copy);
    EXPECT_EQ(original, "AbcAbc") << name;
    EXPECT_NE(copy, original) << name;
    ExpectCountsExact(copy);
    ExpectCountsExact(original);
  }
}

TEST(Str, InvalidUtf8KeepsBytesAndCountsEachBadByteOnce) {
  // Some literals are split in two because a hex escape takes as many hex digits as follow, and
  // "b" is one of them.
  struct Case { const char* bytes; int length; } cases[] = {
      {"a\x80" "b", 3},            // stray continuation byte
      {"a\xC3" "b", 3},            // lead byte without its continuation
      {"\xE2\x82", 2},             // sequence cut short by the end
      {"\xFF\xFE", 2},
      {"\xC3\xC3\xA9", 2},         // bad lead, then a good "é"
      {"\xC3\xA9\xA9", 2},         // "é", then a stray continuation byte
  };
  for (const auto& c : cases) {
    str s(c.bytes);
    EXPECT_EQ(s.Length(), c.length) << c.bytes;
    EXPECT_EQ(s.ByteLength(), static_cast<int>(std::strlen(c.bytes)));
    // Every index is reachable forwards and backwards and Substr keeps the bytes.
    std::string joined;
    // Goes from the last index to the first and puts each piece in front, so the original bytes
    // come back only if backward steps cut the text where forward steps do.
    for (int i = c.length - 1; i >= 0; --i) joined.insert(0, s.Substr(i, 1).c_str());
    EXPECT_EQ(joined, c.bytes);
    std::string forward;
    for (int i = 0; i < c.length; ++i) forward += s.Substr(i, 1).c_str();
    EXPECT_EQ(forward, c.bytes);
    // Walking backwards from the cached position agrees with a forward walk from the start.
    std::string repeated;
    // Eight copies with an "x" before each give a longer walk in which bad bytes have neighbours
    // on both sides.
    for (int k = 0; k < 8; ++k) repeated += std::string("x") + c.bytes;
    str walk(repeated.c_str());
    for (int i = walk.Length() - 1; i >= 0; --i) {
      // Built anew for each index, so it has no cached position to start from.
      str fresh(repeated.c_str());
      EXPECT_EQ(std::string(walk.Substr(i, 1).c_str()), fresh.Substr(i, 1).c_str()) << c.bytes << " @" << i;
    }
  }
  // A bad lead byte followed by appended continuation bytes becomes one character.
  str lead("x\xC3");
  EXPECT_EQ(lead.Length(), 2);
  // The lone lead byte counted as one character and so does the lone continuation byte, yet
  // together they are one é. Adding the cached counts would give 3, so the append has to recount
  // across the seam.
  lead += str("\xA9");
  EXPECT_EQ(lead, "x\xC3\xA9");
  EXPECT_EQ(lead.Length(), 2);
  EXPECT_EQ(lead.CharAt(1), 0xE9);
  // Here two bad bytes and one more join into a single euro sign: 2 + 1 becomes 1.
  str joined = str("\xE2\x82") + str("\xAC");
  EXPECT_EQ(joined.Length(), 1);
  str erased("\xE2\x82z\xAC");
  EXPECT_EQ(erased.Length(), 4);
  // A bad byte reads as 0, the same answer as an index past the end, so a 0 from CharAt doesn't
  // prove that the text is over.
  EXPECT_EQ(erased.CharAt(3), 0);
  // The two bytes before "z" are an incomplete sequence and count one each, so "z" has index 2.
  // Removing it joins them with the last byte, and the count drops from 4 to 1.
  erased.Erase(2, 1);
  EXPECT_EQ(erased.Length(), 1);
  EXPECT_EQ(erased.CharAt(0), 0x20AC);
  EXPECT_EQ(str("a\x80" "b").Find("b"), 2);
}

TEST(Str, RandomEditsMatchACodePointModel) {
  // The fixed seed repeats the same edits in each run, so a reported round and step can be
  // replayed.
  std::mt19937 rng(12345);
  // Covers encodings of one, two, three and four bytes, plus several ASCII letters so that
  // searches often hit.
  const char32_t alphabet[] = {U'a', U'b', U'c', U'%', U'\u00e9', U'\u20ac', U'\U0001F600'};
  auto randomText = [&](int maxLen) {
    std::u32string t;
    int n = static_cast<int>(rng() % static_cast<unsigned>(maxLen + 1));
    for (int i = 0; i < n; ++i) t.push_back(alphabet[rng() % 7]);
    return t;
  };
  for (int round = 0; round < 300; ++round) {
    std::u32string model = randomText(12);
    str s(Encode(model).c_str());
    for (int step = 0; step < 12; ++step) {
      int len = static_cast<int>(model.size());
      // Ranges over 0 to len inclusive, so edits at the very end are drawn too.
      int pos = len ? static_cast<int>(rng() % static_cast<unsigned>(len + 1)) : 0;
      switch (rng() % 6) {
        case 0: {
          std::u32string add = randomText(3);
          s += str(Encode(add).c_str());
          model += add;
          break;
        }
        case 1: {
          std::u32string add = randomText(3);
          s.Insert(pos, str(Encode(add).c_str()));
          if (!add.empty()) model.insert(std::min<size_t>(static_cast<size_t>(pos), model.size()), add);
          break;
        }
        case 2: {
          int count = static_cast<int>(rng() % 4);
          s.Erase(pos, count);
          // At the end of the text, or with a count of 0, str erases nothing, and the model does
          // the same.
          if (pos < len && count > 0) model.erase(static_cast<size_t>(pos), static_cast<size_t>(count));
          break;
        }
        case 3: {
          char32_t from = alphabet[rng() % 7];
          std::u32string to = randomText(2);
          s.Replace(str(static_cast<int>(from)), str(Encode(to).c_str()), str::kAll);
          // The model rebuilds the text in one pass, so a replacement that contains the searched
          // character isn't replaced again.
          std::u32string out;
          for (char32_t c : model) out += (c == from) ? to : std::u32string(1, c);
          model = out;
          break;
        }
        case 4: {
          int count = static_cast<int>(rng() % 5);
          str sub = s.Substr(pos, count);
          std::u32string expect = pos < len && count > 0 ? model.substr(static_cast<size_t>(pos), static_cast<size_t>(count)) : U"";
          ASSERT_EQ(Decode(sub), expect);
          break;
        }
        default: {
          char32_t c = alphabet[rng() % 7];
          size_t at = model.find(c, static_cast<size_t>(pos));
          // A start at or beyond the end finds nothing, as in the model.
          ASSERT_EQ(s.FindChar(static_cast<int>(c), 0, pos), at == std::u32string::npos || pos >= len ? -1 : static_cast<int>(at));
          size_t back = model.rfind(c);
          ASSERT_EQ(s.FindChar(static_cast<int>(c), str::kBackward), back == std::u32string::npos ? -1 : static_cast<int>(back));
        }
      }
      ASSERT_EQ(s.Length(), static_cast<int>(model.size())) << round << "/" << step;
      ASSERT_EQ(std::string(s.c_str()), Encode(model)) << round << "/" << step;
      // Reading from the back also leaves the cached position somewhere in the text before the
      // next edit. An edit that failed to reset it would give wrong characters in a later step.
      for (int i = static_cast<int>(model.size()) - 1; i >= 0; i -= 2) {
        ASSERT_EQ(s.CharAt(i), static_cast<int>(model[static_cast<size_t>(i)]));
      }
    }
  }
}

TEST(Str, NumbersAndPrintf) {
  // The argument is the character index where parsing starts. A start past the end gives 0.
  EXPECT_EQ(str("x=42").ToInt(2), 42);
  EXPECT_EQ(str("42").ToInt(5), 0);
  // Index 1 lies after the two-byte é, so the parser must turn it into byte offset 2 before
  // reading "ff" in base 16.
  EXPECT_EQ(str("\xC3\xA9" "ff").ToUnsigned(1, 16), 0xFFu);
  EXPECT_FLOAT_EQ(str("1.5").AsFloat(), 1.5f);
  EXPECT_FLOAT_EQ(str("").ToFloat(0), 0.0f);
  EXPECT_EQ(str::Printf("%d-%s", 7, "x"), "7-x");
  // Long enough to show that Printf doesn't cut its result to a small fixed buffer: 5000 plus the
  // two brackets.
  std::string longText(5000, 'q');
  str big = str::Printf("<%s>", longText.c_str());
  EXPECT_EQ(big.ByteLength(), 5002);
  EXPECT_EQ(big.Length(), 5002);
  EXPECT_EQ(big.CharAt(-1), '>');
}

TEST(Str, ComparisonCollationAndContainers) {
  EXPECT_LT(str("B").Compare("a"), 0);  // byte order
  EXPECT_EQ(str("a").Compare("A", str::kIgnoreCase), 0);
  EXPECT_NE(str("a").Compare("A"), 0);
  EXPECT_TRUE(str("abc") < str("abd"));
  EXPECT_TRUE(str("ab") < str("abc"));
  // The first byte of é is 195 and "z" is 122. Compared as signed chars the byte would be negative
  // and sort first.
  EXPECT_TRUE(str("\xC3\xA9") > str("z"));  // unsigned bytes

  // With a collation installed, Compare consults it; equality and ordering stay byte order.
  QM50::SetCollateLookup([]() -> QM50::TCollateFunction { return [](const char*, const char*) { return 0; }; });
  // The installed function calls any two texts equal, so a 0 here proves that Compare asked it.
  EXPECT_EQ(str("abc").Compare("xyz"), 0);
  EXPECT_FALSE(str("abc") == str("xyz"));
  EXPECT_TRUE(str("abc") < str("xyz"));
  // The lookup outlives the test unless it is removed, and later comparisons would then all answer
  // 0.
  QM50::SetCollateLookup(nullptr);
  EXPECT_LT(str("abc").Compare("xyz"), 0);

  std::map<str, int> ordered{{"b", 2}, {"a", 1}, {"", 0}};
  EXPECT_EQ(ordered.begin()->second, 0);
  EXPECT_EQ(ordered[str("b")], 2);
  std::unordered_map<str, int> hashed{{"key", 5}};
  EXPECT_EQ(hashed.count(str("k") + "ey"), 1u);
  // Null and empty compare equal, so a hash map needs them to have the same hash.
  EXPECT_EQ(std::hash<str>()(str()), std::hash<str>()(str("")));
}

TEST(Str, SharedTextReadOnTwoThreads) {
  str original("h\xC3\xA9llo world, a text long enough to walk");
  std::string expected = original.c_str();
  std::vector<int> onMain;
  // Filled before the threads start, and read-only for them from then on.
  for (int i = 0; i < original.Length(); ++i) onMain.push_back(original.CharAt(i));

  str fresh("x\xC3\xA9y and counts not yet known");  // both threads fill its counts
  // Each thread writes only to its own slot, so the test itself adds no data race.
  std::vector<int> seen(2);
  std::vector<int> lengths(2);
  std::vector<int> mismatches(2);
  auto reader = [&](int slot, bool numbered) {
    // One reader registers a thread number and the other doesn't, so shared reads are tried both
    // ways.
    if (numbered) QM50::SetThreadNumber();
    str copy = original;
    str again = fresh;
    lengths[static_cast<size_t>(slot)] = again.Length() + again.ByteLength();
    seen[static_cast<size_t>(slot)] = copy.CharAt(3);
    for (int round = 0; round < 50; ++round) {
      for (int i = 0; i < copy.Length(); ++i) {
        if (copy.CharAt(i) != onMain[static_cast<size_t>(i)]) ++mismatches[static_cast<size_t>(slot)];
      }
      // Reads the original itself where the loop above read a copy. Both share one text, so the
      // threads walk it in opposite directions while its cached position may be in use by the
      // other.
      for (int i = copy.Length() - 1; i >= 0; --i) {
        if (original.CharAt(i) != onMain[static_cast<size_t>(i)]) ++mismatches[static_cast<size_t>(slot)];
      }
    }
  };
  std::thread a(reader, 0, true);
  std::thread b(reader, 1, false);
  a.join();
  b.join();
  EXPECT_EQ(seen[0], 'l');
  EXPECT_EQ(seen[1], 'l');
  EXPECT_EQ(mismatches[0] + mismatches[1], 0);
  EXPECT_EQ(lengths[0], lengths[1]);
  EXPECT_EQ(std::string(original.c_str()), expected);
}

TEST(Str, FreedShortTextRecordsAreReusedCleanlyOnAnyThread) {
  // A freed short text's record serves the next short text of the same thread: nothing of the
  // old text (its counts, its index cache) shows through. Records freed on another thread stay
  // with that thread and go when it ends (the leak check would see them otherwise).
  {
    // Freed at the end of this scope, after its counts and index position have been filled, so
    // that a reused record has something stale to show.
    str a("h\xC3\xA9llo");
    EXPECT_EQ(a.Length(), 5);
    EXPECT_EQ(a.CharAt(4), 'o');
  }
  str b("xy");
  EXPECT_EQ(b.Length(), 2);
  EXPECT_EQ(b.ByteLength(), 2);
  EXPECT_EQ(b.CharAt(1), 'y');
  // The earlier text had "o" at index 4; the new one has only two characters and must answer 0.
  EXPECT_EQ(b.CharAt(4), 0);
  std::vector<str> made;
  for (int i = 0; i < 100; ++i) made.push_back(str::FromInt(i));
  // Holds a second reference to one text, so clearing the vector on the other thread must leave
  // that text alive.
  str shared = made[7];
  std::thread other([&] {
    // Drops the vector's references on a thread that didn't create the texts, then makes a new one
    // there, which may take one of the records just freed.
    made.clear();
    str c("zz");
    EXPECT_EQ(c, str("zz"));
    EXPECT_EQ(c.Length(), 2);
  });
  other.join();
  EXPECT_EQ(shared, str("7"));
  EXPECT_EQ(str::FromInt(42), str("42"));
}
