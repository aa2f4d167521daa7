#pragma once

#include <cstdint>

#include "core/base/str.h"

namespace QM50 {

// This installation's identifier, the setting "computerid": 16 printable characters made from
// eight random bytes on the first run (an identifier of 32 hexadecimal digits stored by an earlier
// version is kept) and kept among the installation's values in the preferences database, so that
// it stays the same from run to run. Needs the file roots and the file index. When the database
// cannot keep it, or the run has no per-user folder (inside a host window), the identifier lasts
// for this run only.
str MakeComputerId();
// The 16 characters made from eight bytes (bytes 6 and 7 are overwritten with bytes 3 and 4).
str IdentifierFromBytes(uint8_t bytes[8]);

}  // namespace QM50
