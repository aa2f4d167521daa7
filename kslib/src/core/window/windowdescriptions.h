#pragma once

#include <memory>
#include <vector>

#include "core/base/str.h"
#include "core/script/luatable.h"

namespace QM50 {

// The descriptions of the windows of one type that a dialog file makes, read without making
// any window: the file runs in the window script with every function, and every name not yet
// defined (a window type registered later), standing in for a window constructor that only
// keeps the table it is given (Color and FColor still make colours). The file runs up to its
// MakeDialog: nothing after it, which would work on the windows made, runs.
// A screen can so start on what its windows will need, such as their pictures, before it can
// be made (while the display is still being made). A file that cannot be read or fails to run
// gives the descriptions read before the failure, and a log line; without a window script
// there are none.
std::vector<std::unique_ptr<TLuaTable>> ReadWindowDescriptions(const str& file, const str& typeName);

}  // namespace QM50
