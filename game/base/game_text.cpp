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
  str text = gTextTable->GetString(label, a1, a2, a3, str(), str());
  // The string table writes line breaks, tabs and quotes as escapes.
  unescape_by_table(text);
  return text;
}

bool game_text_has(const str& label) { return gTextTable && gTextTable->HasLabel(label); }
