/*
 * Mirrors a text member, using its own storage until a member is bound.
 */
#include "properties/dt_string.h"

#include "core/script/luatable.h"
#include "properties/fh_wrapper.h"

using QM50::str;

bool dt_string::write_lua(fh_wrapper* sink, int depth, bool diff) {
  // Tested before the header is written, since a key with no value after it would break the Lua
  // table.
  if (mTarget->IsEmpty()) return false;
  if (!write_name(sink, depth, diff)) return false;
  write_quoted(sink, *mTarget);
  sink->put_string(",\n");
  return true;
}

void dt_string::bind(void* member) {
  if (member) mTarget = static_cast<str*>(member);
}

// The old text replaces the new member's content before the switch.
void dt_string::rebind(void* member) {
  if (!member) return;
  *static_cast<str*>(member) = *mTarget;
  mTarget = static_cast<str*>(member);
}

void dt_string::read_lua(QM50::TLuaTable* table, const char* key) {
  *mTarget = table ? table->GetString(key, str()) : str();
}
