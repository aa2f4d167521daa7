#pragma once

// Rewriting texts through tables of character replacements: Lua string literals, HTML line
// breaks, and the inverse of the Lua table for localised texts.

#include "core/base/str.h"

// One replacement: a character and the text that stands for it. A table ends with a pair
// whose character is 0.
struct escape_pair {
  char character;
  const char* replacement;
};

// Backslash, CR, LF, tab, double and single quote as their two-character Lua escapes.
extern const escape_pair gLuaStringEscapes[];
// LF as "<br>", CR removed.
extern const escape_pair gHtmlBreakEscapes[];

// Replaces each byte that has a pair in the table by its replacement, left to right.
void escape_by_table(QM50::str& text, const escape_pair* table);
void escape_lua_string(QM50::str& text);
void newlines_to_br(QM50::str& text);
// Undoes escape_lua_string in one left-to-right pass: each backslash starts one escape, so an
// escaped backslash followed by n stays a backslash and an n. A backslash that starts no known
// escape is kept as it is.
void unescape_by_table(QM50::str& text);

// A text from outside (a server's reply, a player's name) shown as it is by a text window:
// every "<" and backslash gets a backslash before it, so no markup tag is read from it.
QM50::str escape_markup(const QM50::str& text);

// Convenience forms returning the rewritten copy.
QM50::str escaped_lua_string(const QM50::str& text);
