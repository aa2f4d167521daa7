#include "base/game_text.h"

#include "base/text_escape.h"
#include "core/app/platform.h"
#include "core/file/stringtable.h"

using namespace QM50;

namespace {
TStringTable* gTextTable = nullptr;
}

void cache_text_table() {
  TPlatform* platform = TPlatform::Instance();
  gTextTable = platform ? platform->GetStringTable() : nullptr;
}

void cache_text_table(TStringTable* table) { gTextTable = table; }

str game_text(const str& label, const str& a1, const str& a2, const str& a3) {
  if (!gTextTable) return str();
  // The string table writes line breaks, tabs and quotes as escapes, which are undone on the
  // whole text; the arguments go in escaped, so they come out as they were given (a player's
  // name with a backslash keeps it, and a name escaped for markup stays escaped).
  str text = gTextTable->GetString(label, escaped_lua_string(a1), escaped_lua_string(a2), escaped_lua_string(a3),
                                   str(), str());
  unescape_by_table(text);
  return text;
}

bool game_text_has(const str& label) { return gTextTable && gTextTable->HasLabel(label); }
