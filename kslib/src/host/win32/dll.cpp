/*
 * Wraps dlopen, dlsym and dlclose behind a module handle; loads go through OpenSharedObject, so a
 * refused one leaves no unread dlerror message.
 */
#include "host/win32/dll.h"

#include <dlfcn.h>

namespace host {

void* OpenSharedObject(const char* path, int flags, std::string* why) {
  void* object = dlopen(path, flags);
  if (!object) {
    const char* reason = dlerror();  // the message, marked as read
    if (why) *why = reason ? reason : "cannot be loaded";
    dlerror();  // lets go of it
  }
  return object;
}

HMODULE LoadLibrary(const char* name) {
  if (!name || !*name) return nullptr;
  // RTLD_NOW makes unresolved functions fail here, not at their first call.
  return static_cast<HMODULE>(OpenSharedObject(name, RTLD_NOW | RTLD_LOCAL));
}

void* GetProcAddress(HMODULE module, const char* symbol) {
  if (!module || !symbol) return nullptr;
  return dlsym(module, symbol);
}

bool FreeLibrary(HMODULE module) { return module && dlclose(module) == 0; }

}  // namespace host
