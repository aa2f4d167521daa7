#include "properties/dt_rational.h"

#include "base/checked_number.h"
#include "core/script/luatable.h"
#include "properties/fh_wrapper.h"

using QM50::str;

void dt_rational::set_text(const str& text) { *mTarget = leading_float(text); }
// A saved text holds finite numbers only: "%f" of an infinity or NaN ("-inf", "-nan") is no
// number to Lua, and the scene's whole saved part would fail to load.
str dt_rational::get_text() { return str::Printf("%f", finite_or_zero(*mTarget, "saved value")); }
void dt_rational::set_float(float x) { *mTarget = x; }
float dt_rational::get_float() { return *mTarget; }

bool dt_rational::write_lua(fh_wrapper* sink, int depth, bool diff) {
  if (!write_name_suffixed(sink, depth, "_rational", diff)) return false;
  sink->printf("%f,\n", finite_or_zero(*mTarget, mName.IsEmpty() ? "saved value" : mName.c_str()));
  return true;
}

void dt_rational::bind(void* member) {
  if (member) mTarget = static_cast<float*>(member);
}

void dt_rational::rebind(void* member) {
  if (!member) return;
  *static_cast<float*>(member) = *mTarget;
  mTarget = static_cast<float*>(member);
}

void dt_rational::read_lua(QM50::TLuaTable* table, const char* key) {
  *mTarget = table ? static_cast<float>(table->GetNumber(key, 0)) : 0.0f;
}
