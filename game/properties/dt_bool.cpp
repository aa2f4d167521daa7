/*
 * Mirrors a bool through a pointer that starts at the object's own storage, so reads and writes
 * work before binding.
 */
#include "properties/dt_bool.h"

#include "core/script/luatable.h"
#include "properties/fh_wrapper.h"

using QM50::str;

void dt_bool::set_text(const str& text) { *mTarget = text == "true" || text == "True" || text == "TRUE"; }

bool dt_bool::write_lua(fh_wrapper* sink, int depth, bool diff) {
  if (!write_name(sink, depth, diff)) return false;
  sink->put_string(*mTarget ? "true,\n" : "false,\n");
  return true;
}

void dt_bool::bind(void* member) {
  if (member) mTarget = static_cast<bool*>(member);
}

// Carries the current value into the new member before switching to it, whereas bind adopts
// whatever the member already holds.
void dt_bool::rebind(void* member) {
  if (!member) return;
  *static_cast<bool*>(member) = *mTarget;
  mTarget = static_cast<bool*>(member);
}

void dt_bool::read_lua(QM50::TLuaTable* table, const char* key) {
  *mTarget = table ? table->GetBool(key, false) : false;
}
