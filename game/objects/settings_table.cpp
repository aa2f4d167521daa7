/*
 * Reads layout numbers and texts from one Lua global table, which is fetched once in the
 * constructor and then used by each getter; without a table the getters return 0 or an empty text.
 */
#include "objects/settings_table.h"

#include <cmath>

#include "base/checked_number.h"
#include "base/game_script.h"
#include "core/base/debuglog.h"
#include "core/script/luatable.h"
#include "core/script/script.h"

using QM50::str;

namespace {
constexpr double kLimit = 100000.0;
}

settings_table::settings_table(const char* global) : mName(global) {
  if (QM50::TScript* script = game_script()) mTable.reset(script->GetGlobalTable(global));
}

settings_table::~settings_table() = default;

int32_t settings_table::get_int(const char* key) const {
  if (!mTable) return 0;
  const str what = mName + "." + key;
  return checked_int(mTable->GetNumber(key, 0.0), -int32_t(kLimit), int32_t(kLimit), what.c_str());
}

float settings_table::get_float(const char* key) const {
  if (!mTable) return 0.0f;
  const double v = mTable->GetNumber(key, 0.0);
  // Both limits are included: 100000 passes, while 100000.5, NaN and infinity are logged and give
  // 0, not the nearest limit.
  if (std::isfinite(v) && std::fabs(v) <= kLimit) return float(v);
  QM50::DebugLog(str::Format("%s.%s: %g is out of range; 0 is used", mName, key, v));
  return 0.0f;
}

str settings_table::get_str(const char* key) const { return mTable ? mTable->GetString(key, str()) : str(); }
