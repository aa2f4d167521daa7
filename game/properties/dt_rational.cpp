#include "properties/dt_rational.h"

#include "core/script/luatable.h"
#include "properties/fh_wrapper.h"

using QM50::str;

void dt_rational::set_text(const str& text) { *mTarget = leading_float(text); }
str dt_rational::get_text() { return str::Printf("%f", static_cast<double>(*mTarget)); }
void dt_rational::set_float(float x) { *mTarget = x; }
float dt_rational::get_float() { return *mTarget; }

bool dt_rational::write_lua(fh_wrapper* sink, int depth, bool diff) {
  if (!write_name_suffixed(sink, depth, "_rational", diff)) return false;
  sink->printf("%f,\n", static_cast<double>(*mTarget));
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
