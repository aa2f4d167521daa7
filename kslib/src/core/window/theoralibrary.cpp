#include "core/window/theoralibrary.h"

#include <dlfcn.h>

#include <mutex>

#include "host/win32/dll.h"

namespace QM50 {

namespace {

std::once_flag gOnce;
const TTheoraLibrary* gLibrary = nullptr;
std::string gProblem;

// Each function by its name; false (with the first missing name) when one is absent.
bool Resolve(void* object, TTheoraLibrary* t, std::string* missing) {
  const host::HMODULE module = static_cast<host::HMODULE>(object);
#define KS_THEORA_TAKE(name) host::TakeProcAddress(module, "theora_" #name, t->name, missing);
  KS_THEORA_FUNCTIONS(KS_THEORA_TAKE)
#undef KS_THEORA_TAKE
  return missing->empty();
}

void Open() {
  std::string why;
  void* object = host::OpenSharedObject("libtheoradec.so.1", RTLD_NOW | RTLD_LOCAL, &why);  // kept open for the run
  if (!object) {
    gProblem = "the movie library cannot be opened (" + why + ")";
    return;
  }
  static TTheoraLibrary library;
  std::string missing;
  if (!Resolve(object, &library, &missing)) {
    gProblem = "the movie library has no " + missing;
    return;
  }
  gLibrary = &library;
}

}  // namespace

const TTheoraLibrary* TTheoraLibrary::Get(std::string* why) {
  std::call_once(gOnce, Open);
  if (!gLibrary && why) *why = gProblem;
  return gLibrary;
}

}  // namespace QM50
