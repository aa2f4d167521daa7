#pragma once

// The running program: its executable's path and the current folder.

#include <string>

namespace host {

// The executable's full path; false when it cannot be read.
bool GetModuleFileName(std::string* path);
bool GetCurrentDirectory(std::string* path);
bool SetCurrentDirectory(const char* path);

}  // namespace host
