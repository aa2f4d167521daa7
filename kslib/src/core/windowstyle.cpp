/*
 * Reads typed values from the wrapped table, or returns the caller's default when there is no
 * table.
 */
#include "core/windowstyle.h"

#include <cmath>
#include <limits>

#include "core/luatable.h"

namespace QM50 {

double TWindowStyle::GetFloat(const char* key, double def) const {
  return mTable ? mTable->GetNumber(key, def) : def;
}

int TWindowStyle::GetInt(const char* key, int def) const {
  // Going through GetFloat means an override of it also serves integers; 2.9 gives 2 and -2.9
  // gives -2.
  const double v = std::trunc(GetFloat(key, def));
  // Out-of-range and NaN numbers from a script must not be converted unchecked.
  if (!(v >= double(std::numeric_limits<int>::min()) && v <= double(std::numeric_limits<int>::max()))) return def;
  return int(v);
}

str TWindowStyle::GetString(const char* key, const str& def) const {
  return mTable ? mTable->GetString(key, def) : def;
}

bool TWindowStyle::GetBool(const char* key, bool def) const { return mTable ? mTable->GetBool(key, def) : def; }

}  // namespace QM50
