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

// The identifier's letters: for each byte i of eight, x = byte i XOR byte i + 1 (wrapping)
// gives two printable characters, 'A' plus its low five bits and 'a' plus its top three bits
// plus i. Bytes 6 and 7 repeat bytes 3 and 4.
str IdentifierFromBytes(uint8_t bytes[8]) {
  bytes[6] = bytes[3];
  bytes[7] = bytes[4];
  char text[17];
  for (int i = 0; i < 8; ++i) {
    const uint8_t x = bytes[i] ^ bytes[(i + 1) % 8];
    text[i * 2] = static_cast<char>('A' + (x & 0x1F));
    text[i * 2 + 1] = static_cast<char>('a' + (x >> 5) + i);
  }
  text[16] = '\0';
  return str(text);
}

namespace {

constexpr const char* kKey = "computerid";

// Random, not derived from anything of the machine (an address would identify the player).
str NewIdentifier() {
  uint8_t guid[16];
  CreateGuid(guid);
  return IdentifierFromBytes(guid);
}

bool IsIdentifier(const str& text) {
  const char* c = text.c_str();
  if (text.ByteLength() == 16) {
    for (int i = 0; i < 8; ++i)
      if (c[i * 2] < 'A' || c[i * 2] > 'A' + 31 || c[i * 2 + 1] < 'a' + i || c[i * 2 + 1] > 'a' + 7 + i) return false;
    return true;
  }
  // The earlier form, 32 hexadecimal digits, stays: cheat codes were issued against it.
  if (text.ByteLength() != 32) return false;
  for (; *c; ++c)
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
