#pragma once

#include "core/base/str.h"

namespace QM50 {

// This installation's identifier, the setting "computerid": 32 random hexadecimal digits made on
// the first run and kept among the installation's values in the preferences database, so that
// it stays the same from run to run. Needs the file roots and the file index. When the database
// cannot keep it, or the run has no per-user folder (inside a host window), the identifier lasts
// for this run only.
str MakeComputerId();

}  // namespace QM50
