/*
 * Checks the text that str::Format builds from a format and typed arguments. Most tests fill a
 * table of cases, each formatted while the table is built, and ExpectAll then compares the results
 * as C strings. The other tests cover long output and drive TFormatState, the cursor that walks a
 * format one specifier at a time, by hand. No state is shared between the tests.
 */
#include "core/base/str.h"

#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

using QM50::str;

namespace {

struct Case {
  // Printed when the comparison fails, since the cases of a table share one source line for the
  // check.
  const char* what;
  str actual;
  const char* expected;
};

void ExpectAll(const std::vector<Case>& cases) {
  // A failed EXPECT does not stop the loop, so one run reports every wrong case of the table.
  for (const auto& c : cases) EXPECT_STREQ(c.actual.c_str(), c.expected) << c.what;
}

// Starts at 3 so that the expected "3" cannot come from a default of 0 or from the argument's
// position.
enum class Color { Red = 3 };

}  // namespace

// Plain specifiers take arguments in turn, and %N% takes number N without moving that turn: "%2%
// %d %d" with 1 and 2 gives 2, then 1, then 2. A number outside the list, such as %0% or %7%,
// falls back to the first argument.
TEST(StrFormat, SequenceAndPositions) {
  ExpectAll({
      {"percent literal", str::Format<int>("%d items, %d%%", 5), "5 items, 5%"},
      {"positional", str::Format<int, int>("%2% then %1%", 10, 20), "20 then 10"},
      {"sequential", str::Format<int, int>("%d %d", 10, 20), "10 20"},
      {"too few arguments reuse the first", str::Format<int, int>("%d %d %d", 10, 20), "10 20 10"},
      {"%0% takes the first", str::Format<int, int>("%0%/%2%", 1, 2), "1/2"},
      {"position beyond the list", str::Format<int, int>("%7%", 1, 2), "1"},
      {"positional keeps the sequence", str::Format<int, int>("%2% %d %d", 1, 2), "2 1 2"},
      {"doubled percent before a specifier", str::Format<int>("%%%d%%", 9), "%9%"},
      {"lone percent at the end", str::Format<int>("abc %", 1), "abc %"},
      {"no conversion letter left", str::Format<int>("%d and %zz", 1), "1 and %zz"},
      {"malformed positional", str::Format<int>("%1 %x%", 255), "ff%"},
      {"no specifier", str::Format<int>("plain", 1), "plain"},
      {"empty format", str::Format<int>("", 1), ""},
      {"zero arguments", str::Format<>("100%% done"), "100% done"},
      {"zero arguments keep specifiers", str::Format<>("%d %s %%"), "%d %s %"},
      {"non-ASCII literal", str::Format<int>("\xC3\xA9=%d\xE2\x82\xAC", 3), "\xC3\xA9=3\xE2\x82\xAC"},
  });
}

// The argument is converted to what the specifier's letter asks for, so any type may meet any
// letter. An int 3 under %5.1f becomes 3.0 padded to five characters, a float -2.9 under %d loses
// its fraction and gives -2, and 1e300 under %d stops at the largest 32-bit int.
TEST(StrFormat, ConversionsByArgumentType) {
  int dummy = 0;
  const int* nullPtr = nullptr;
  char mutableText[] = "mut";
  char hexAddress[40];
  // The address differs from run to run, so the expected text is built from the same variable:
  // lower-case hex without a prefix, in brackets.
  std::snprintf(hexAddress, sizeof hexAddress, "[%" PRIxPTR "]", reinterpret_cast<uintptr_t>(&dummy));
  ExpectAll({
      {"int as text", str::Format<int>("%s", 42), "42"},
      {"int as char", str::Format<int>("%c", 65), "A"},
      {"int as double", str::Format<int>("%5.1f", 3), "  3.0"},
      {"int as code point", str::Format<int>("%c", 0xE9), "\xC3\xA9"},
      {"long", str::Format<long>("%s|%d", -7L), "-7|-7"},
      {"unsigned as text", str::Format<unsigned int>("%s", 7u), "7"},
      {"unsigned as hex", str::Format<unsigned int>("%08X", 0xBEEFu), "0000BEEF"},
      {"unsigned long list", str::Format<unsigned long, unsigned long, unsigned long, unsigned long>(
                                 "%d.%d.%d.%d", 1ul, 0ul, 0ul, 12ul), "1.0.0.12"},
      {"unsigned char", str::Format<unsigned char>("%s %c", static_cast<unsigned char>(66)), "66 B"},
      {"bool", str::Format<bool>("%s %d %c", true), "[true] 1 T"},
      {"bool false", str::Format<bool>("%s %.1f %c", false), "[false] 0.0 F"},
      {"float text", str::Format<float>("%s", 1.5f), "1.500000"},
      {"float truncates", str::Format<float>("%d %c", -2.9f), "-2 "},
      {"float char", str::Format<float>("%c", 66.7f), "B"},
      {"double", str::Format<double>("%.2f|%s|%d", 2.345), "2.35|2.345000|2"},
      {"long double specifier", str::Format<double>("%.3Lf", 1.25), "1.250"},
      {"double out of range", str::Format<double>("%d", 1e300), "2147483647"},
      {"str as number", str::Format<str>("%d", "12abc"), "12"},
      {"str first character", str::Format<str>("%c", "\xC3\xA9" "a"), "\xC3\xA9"},
      {"str padded", str::Format<str>("%-6s|", "ab"), "ab    |"},
      {"str precision", str::Format<str>("%.2s", "abcdef"), "ab"},
      {"str float", str::Format<str>("%.1f", "2.5x"), "2.5"},
      {"const char*", str::Format<const char*, char*>("%s_%s/", "game", mutableText), "game_mut/"},
      {"text as char", str::Format<const char*>("%c", "\xE2\x82\xAC!"), "\xE2\x82\xAC"},
      {"null text", str::Format<const char*>("<%s>", nullptr), "<>"},
      {"pointer", str::Format<int*>("%s", &dummy), hexAddress},
      {"null pointer", str::Format<const int*>("%s %c", nullPtr), "[null] #"},
      {"enum", str::Format<Color>("%d", Color::Red), "3"},
      {"mixed", str::Format<const char*, int, const char*>("%s%04i.%s", "frame", 7, "png"), "frame0007.png"},
      {"five texts", str::Format<const char*, const char*, const char*, const char*, const char*>(
                         "%s-%s-%s-%s-%s", "a", "b", "c", "d", "e"), "a-b-c-d-e"},
      {"deduced literal", str::Format("%s=%d", "k", 3), "k=3"},
  });
  // Starts with text so that the check also shows the old content being replaced, not appended to.
  str assigned("old");
  assigned.AssignFormat<int, int, int, int>("%d,%d,%d,%d", 1, 2, 3, 4);
  EXPECT_EQ(assigned, "1,2,3,4");
}

// Specifiers that would make the C formatter read an argument we did not pass, or write through
// one, give plain text instead.
TEST(StrFormat, UnsafeSpecifiersAreNeutralised) {
  // The value 300 does not fit in eight bits: if the hh length were obeyed, "%hhd" would print 44.
  ExpectAll({
      {"%n writes nothing", str::Format<int>("a%nb", 5), "ab"},
      {"star width", str::Format<int>("[%*d]", 5), "[5]"},
      {"star precision", str::Format<str>("[%.*s]", "abc"), "[abc]"},
      {"wide length", str::Format<int>("%lld|%hhd|%ld", 300), "300|300|300"},
      {"wide string", str::Format<str>("%ls|%ws", "x"), "x|x"},
      {"argument index", str::Format<int>("%2$d", 8), "8"},
  });
}

TEST(StrFormat, LongTextsAndLongFormats) {
  std::string big(5000, 'x');
  str out = str::Format<str, int>("<%s> %d", str(big.c_str()), 1);
  // The four extra bytes are "<", ">", the space and the digit 1.
  EXPECT_EQ(out.ByteLength(), 5000 + 4);
  EXPECT_EQ(out.Substr(-3), "> 1");
  std::string padded = str::Format<int>("%6000d", 1).c_str();
  EXPECT_EQ(padded.size(), 6000u);
  EXPECT_EQ(padded.back(), '1');

  // A format of many specifiers over multi-byte text walks every one of them; specifiers past
  // the last argument take the first.
  str format;
  std::string expected;
  for (int i = 0; i < 300; ++i) {
    // Each round adds four characters but five bytes, so a walk that mixed up byte and character
    // offsets would drift further with every specifier.
    format += "\xC3\xA9%d ";
    expected += "\xC3\xA9" + std::to_string(i == 1 ? 2 : 1) + " ";
  }
  EXPECT_EQ(std::string(str::Format<int, int>(format, 1, 2).c_str()), expected);
}

TEST(StrFormat, CursorSteps) {
  QM50::TFormatState state;
  str format("a%%b%-5.2fc%3%d");
  // The first step copies "a", turns "%%" into "%", copies "b" and stops at the first real
  // specifier. The output holds literal text only; the converted argument is left to the caller.
  ASSERT_TRUE(state.Next(format));
  EXPECT_EQ(state.specifier, "%-5.2f");
  EXPECT_EQ(state.conversionClass, QM50::TFormatState::kDouble);
  EXPECT_EQ(state.argumentNumber, 1);
  EXPECT_EQ(state.output, "a%b");
  ASSERT_TRUE(state.Next(format));
  // A positional %3% is handed on as "%s" with argument number 3, while nextArgument stays at the
  // 2 left by the first step.
  EXPECT_EQ(state.specifier, "%s");
  EXPECT_EQ(state.argumentNumber, 3);
  EXPECT_EQ(state.nextArgument, 2);
  // The last call finds no specifier and returns false, yet it still appends the remaining "d", so
  // the output is complete only after it.
  EXPECT_FALSE(state.Next(format));
  EXPECT_EQ(state.output, "a%bcd");
  QM50::TFormatState longDouble;
  EXPECT_TRUE(longDouble.ParseSpec("x %Le", 0));
  EXPECT_EQ(longDouble.conversionClass, QM50::TFormatState::kLongDouble);
  EXPECT_EQ(longDouble.position, 2);
  // The end is the index of the conversion letter itself, not one past it: in "x %Le" the percent
  // is at 2 and the "e" at 4.
  EXPECT_EQ(longDouble.specifierEnd, 4);
}
