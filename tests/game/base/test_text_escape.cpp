// Escaping texts as Lua string literals and HTML breaks, and undoing the Lua escapes in one
// left-to-right pass.

#include <gtest/gtest.h>

#include <string>

#include "base/text_escape.h"
#include "core/base/str.h"

using QM50::str;

namespace {

std::string Escaped(const std::string& in, void (*fn)(str&)) {
  str s(in.data(), static_cast<int>(in.size()));
  fn(s);
  return std::string(s.c_str(), static_cast<size_t>(s.ByteLength()));
}

TEST(TextEscape, Table) {
  const struct {
    std::string in;
    std::string lua;
    std::string html;
  } cases[] = {
      {"plain", "plain", "plain"},
      {"a\"b\n", "a\\\"b\\n", "a\"b<br>"},
      {"a\r\nb", "a\\r\\nb", "a<br>b"},
      {"tab\there", "tab\\there", "tab\there"},
      {"back\\slash 'q'", "back\\\\slash \\'q\\'", "back\\slash 'q'"},
      {"", "", ""},
      {"h\xC3\xA9llo", "h\xC3\xA9llo", "h\xC3\xA9llo"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Escaped(c.in, escape_lua_string), c.lua) << c.in;
    EXPECT_EQ(Escaped(c.in, newlines_to_br), c.html) << c.in;
    EXPECT_EQ(Escaped(c.lua, unescape_by_table), c.in) << "round trip of " << c.lua;
  }
}

TEST(TextEscape, UnescapeIsOneLeftToRightPass) {
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"\\\\n", "\\n"},          // an escaped backslash, then the letter n
      {"\\\\\\\\", "\\\\"},      // two escaped backslashes stay two backslashes
      {"a\\nb", "a\nb"},
      {"\\\\\\n", "\\\n"},
      {"\\x", "\\x"},            // an unknown escape is kept
      {"end\\", "end\\"},        // a trailing backslash is kept
      {"\\'\\\"", "'\""},
  };
  for (const auto& c : cases) EXPECT_EQ(Escaped(c.in, unescape_by_table), c.out) << c.in;
}

}  // namespace
