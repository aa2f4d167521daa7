/*
 * Mirrors an int32 member, clamping what comes in from text, floats or Lua numbers to its range.
 */
#include "properties/dt_number.h"

#include "core/script/luatable.h"
#include "properties/fh_wrapper.h"

using QM50::str;

void dt_number::set_text(const str& text) { *mTarget = leading_int(text); }
str dt_number::get_text() { return str::Printf("%d", *mTarget); }
void dt_number::set_float(float x) { *mTarget = truncate_number(x); }
// A float holds integers exactly only up to 16777216, so 16777217 comes back as 16777216.
float dt_number::get_float() { return static_cast<float>(*mTarget); }

bool dt_number::write_lua(fh_wrapper* sink, int depth, bool diff) {
  if (!write_name(sink, depth, diff)) return false;
  sink->printf("%d,\n", *mTarget);
  return true;
}

void dt_number::bind(void* member) {
  if (member) mTarget = static_cast<int32_t*>(member);
}

// Copies the value across before switching, so the new member's old content is lost.
void dt_number::rebind(void* member) {
  if (!member) return;
  *static_cast<int32_t*>(member) = *mTarget;
  mTarget = static_cast<int32_t*>(member);
}

void dt_number::read_lua(QM50::TLuaTable* table, const char* key) {
  *mTarget = table ? truncate_number(table->GetNumber(key, 0)) : 0;
}
