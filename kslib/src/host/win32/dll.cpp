#include "host/win32/dll.h"

#include <dlfcn.h>

namespace host {

HMODULE LoadLibrary(const char* name) {
  if (!name || !*name) return nullptr;
  return static_cast<HMODULE>(dlopen(name, RTLD_NOW | RTLD_LOCAL));
}

void* GetProcAddress(HMODULE module, const char* symbol) {
  if (!module || !symbol) return nullptr;
  return dlsym(module, symbol);
}

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

}  // namespace host
