#pragma once

// Dynamic libraries: shared objects loaded by name (a bare name is looked up on the system's
// library search path, which never includes the current folder) or by path.

#include <string>

namespace host {

// dlopen with the flags given; null when the loader refuses, with its reason in *why when asked.
// The reason is read and let go at once: the C library keeps a failed open's message for its
// thread until that thread's next two calls of dlerror, a block nothing else frees.
void* OpenSharedObject(const char* path, int flags, std::string* why = nullptr);

struct HMODULE__;
using HMODULE = HMODULE__*;

HMODULE LoadLibrary(const char* name);
void* GetProcAddress(HMODULE module, const char* symbol);
bool FreeLibrary(HMODULE module);

// Takes the function `name` of an opened library into `slot` (null when the library lacks it,
// the first such name then going into *missing): one line a function of a table of functions
// taken from a library opened at run time.
template <typename Function>
void TakeProcAddress(HMODULE module, const char* name, Function& slot, std::string* missing) {
  void* symbol = GetProcAddress(module, name);
  if (symbol == nullptr && missing->empty()) *missing = name;
  slot = reinterpret_cast<Function>(symbol);
}

}  // namespace host
