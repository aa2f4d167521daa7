#pragma once

// The command-line switches of the application entry. Switches are found by plain,
// case-sensitive substring search anywhere in the line.

#include <cstdint>
#include <utility>
#include <vector>

#include "core/base/str.h"

namespace QM50 {

bool HasSwitch(const char* commandLine, const char* name);
// A switch that must stand as a whole argument: at the start of the line or after a blank, tab
// or double quote, so that "options=note=my-wnd=1" holds no "-wnd=". Null when absent.
const char* FindArgument(const char* commandLine, const char* name);
inline bool HasArgument(const char* commandLine, const char* name) { return FindArgument(commandLine, name) != nullptr; }
// The text of the argument at `at`, up to the next blank (for messages).
str ArgumentText(const char* at);
// "--cheat": the text from the second character after the switch to the next blank.
str CheatCodeFrom(const char* commandLine);
// "options=" key=value pairs, separated by "&" or one blank, in order.
std::vector<std::pair<str, str>> OptionPairsFrom(const char* commandLine);
// "-wd=": a folder in double quotes, or the text up to the next blank; empty without the switch.
str WorkingFolderFrom(const char* commandLine);
// "-wnd=" as a whole argument: the hexadecimal number after it; false when there is no number.
bool HostWindowFrom(const char* commandLine, uintptr_t* handle);
// "-host=": the program name, up to the first blank, at most 259 characters.
str HostProgramFrom(const char* commandLine);
// An absolute http or https address without control characters.
bool IsWebAddress(const char* address);

}  // namespace QM50
