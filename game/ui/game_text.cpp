#include "ui/game_text.h"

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

str game_text(const str& label, const str& a1, const str& a2, const str& a3) {
  if (!gTextTable) return str();
  str text = gTextTable->GetString(label, a1, a2, a3, str(), str());
  // TODO(escapes): turn the string table's escapes back into characters once the escape
  // table is in.
  return text;
}
