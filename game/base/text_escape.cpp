/*
 * Rewrites texts byte by byte through short tables. One routine escapes for Lua, markup and line
 * breaks, and another reads the Lua table backwards. The tables hold only ASCII characters, so the
 * bytes of longer UTF-8 characters pass through unchanged.
 */
#include "base/text_escape.h"

#include <string>

using QM50::str;

const escape_pair gLuaStringEscapes[] = {{'\\', "\\\\"}, {'\r', "\\r"}, {'\n', "\\n"},
                                         {'\t', "\\t"},  {'"', "\\\""},  {'\'', "\\'"},
                                         {0, nullptr}};

const escape_pair gHtmlBreakEscapes[] = {{'\n', "<br>"}, {'\r', ""}, {0, nullptr}};

void escape_by_table(str& text, const escape_pair* table) {
  const char* bytes = text.c_str();
  const int n = text.ByteLength();
  std::string out;
  out.reserve(static_cast<size_t>(n) + 8);
  for (int i = 0; i < n; ++i) {
    const char c = bytes[i];
    const escape_pair* pair = table;
    while (pair->character != 0 && pair->character != c) ++pair;
    if (pair->character != 0)
      out += pair->replacement;
    else
      out += c;
  }
  // Equal length alone does not prove the text unchanged: LF followed by three CRs becomes "<br>",
  // also four bytes.
  if (static_cast<int>(out.size()) == n && out.compare(0, out.size(), bytes, static_cast<size_t>(n)) == 0)
    return;
  text = str(out.data(), static_cast<int>(out.size()));
}

void escape_lua_string(str& text) { escape_by_table(text, gLuaStringEscapes); }

str escape_markup(const str& text) {
  static const escape_pair kMarkup[] = {{'<', "\\<"}, {'\\', "\\\\"}, {0, nullptr}};
  str out = text;
  escape_by_table(out, kMarkup);
  return out;
}

void newlines_to_br(str& text) { escape_by_table(text, gHtmlBreakEscapes); }

void unescape_by_table(str& text) {
  const char* bytes = text.c_str();
  const int n = text.ByteLength();
  std::string out;
  out.reserve(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    const char c = bytes[i];
    // A backslash in the last place has nothing after it to test and is copied as it is.
    if (c == '\\' && i + 1 < n) {
      const char next = bytes[i + 1];
      // This search relies on each replacement in the table being a backslash and exactly one more
      // character.
      const escape_pair* pair = gLuaStringEscapes;
      while (pair->character != 0 && pair->replacement[1] != next) ++pair;
      if (pair->character != 0) {
        out += pair->character;
        ++i;
        continue;
      }
    }
    out += c;
  }
  // Each escape undone drops one byte, so an equal length means nothing changed.
  if (static_cast<int>(out.size()) != n) text = str(out.data(), static_cast<int>(out.size()));
}

str escaped_lua_string(const str& text) {
  str copy = text;
  escape_lua_string(copy);
  return copy;
}
