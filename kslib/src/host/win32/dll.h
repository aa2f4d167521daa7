#pragma once

// Dynamic libraries: shared objects loaded by name (a bare name is looked up on the system's
// library search path, which never includes the current folder) or by path.

namespace host {

struct HMODULE__;
using HMODULE = HMODULE__*;

HMODULE LoadLibrary(const char* name);
void* GetProcAddress(HMODULE module, const char* symbol);
bool FreeLibrary(HMODULE module);

}  // namespace host
