#pragma once

#include "core/base/str.h"

namespace QM50 {

// This installation's identifier, the setting "computerid": 32 random hexadecimal digits made on
// the first run and kept among the installation's values in the preferences database, so that
// it stays the same from run to run. Needs the file roots and the file index. When the database
// cannot keep it, the identifier lasts for this run only (and the log says so).
str MakeComputerId();

}  // namespace QM50
