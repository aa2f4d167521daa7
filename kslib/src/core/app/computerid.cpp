#include "core/app/computerid.h"

#include <cstdint>
#include <cstdio>

#include "core/app/application.h"
#include "core/app/platform.h"
#include "core/base/debuglog.h"
#include "core/base/systemhelpers.h"
#include "core/file/fileindex.h"
#include "core/file/prefsdb.h"
#include "core/file/settings.h"
#include "platform/platformdata.h"

namespace QM50 {

namespace {

constexpr const char* kKey = "computerid";

// Random, not derived from anything of the machine (an address would identify the player).
str NewIdentifier() {
  uint8_t bytes[16];
  CreateGuid(bytes);
  char text[33];
  for (int i = 0; i < 16; ++i) std::snprintf(text + i * 2, 3, "%02x", bytes[i]);
  return str(text);
}

bool IsIdentifier(const str& text) {
  if (text.ByteLength() != 32) return false;
  for (const char* c = text.c_str(); *c; ++c)
    if (!((*c >= '0' && *c <= '9') || (*c >= 'a' && *c <= 'f'))) return false;
  return true;
}

}  // namespace

str MakeComputerId() {
  // A run inside a host window keeps nothing of its own, and without a per-user folder the
  // database would land wherever the program was started.
  const TPlatform* platform = TPlatform::Instance();
  const bool hosted = platform && platform->GetPlatformData() && platform->GetPlatformData()->IsHosted() && !HasPqOption();
  if (hosted || TSettings::Get("userdata", str()).IsEmpty() ||
      ResolveFileName(str("user:prefsdb.dat"), false).CharAt(0) != '/') {
    DebugLog("No per-user folder: the computer identifier lasts for this run only");
    return NewIdentifier();
  }
  TPrefsDB prefs(true);
  const str stored = prefs.GetString(kKey, str(), -1);
  if (IsIdentifier(stored)) return stored;
  if (stored.NotEmpty()) DebugLog("The stored computer identifier is malformed; a new one is made");
  const str made = NewIdentifier();
  // A database that cannot be written keeps it in memory for this run (and logs that itself).
  prefs.SetString(kKey, made, -1, true);
  return made;
}

}  // namespace QM50
