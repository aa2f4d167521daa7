#include "host/wininet/curllibrary.h"

#include "host/win32/dll.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace host {

namespace {

std::once_flag gOnce;
const CurlLibrary* gLibrary = nullptr;
std::string gProblem;

// Each function by its name; false (with the first missing name) when one is absent.
bool Resolve(void* object, CurlLibrary* c, std::string* missing) {
  const HMODULE module = static_cast<HMODULE>(object);
#define KS_CURL_TAKE(name) TakeProcAddress(module, "curl_" #name, c->name, missing);
  KS_CURL_FUNCTIONS(KS_CURL_TAKE)
#undef KS_CURL_TAKE
  return missing->empty();
}

void Open() {
  // The two builds Debian ships under the one interface; the first that opens is used.
  std::string why;
  void* object = nullptr;
  for (const char* name : {"libcurl.so.4", "libcurl-gnutls.so.4"}) {
    std::string reason;
    object = OpenSharedObject(name, RTLD_NOW | RTLD_LOCAL, &reason);  // kept open for the run
    if (object) break;
    why += (why.empty() ? "" : "; ") + reason;
  }
  if (!object) {
    gProblem = "the transfer library cannot be opened (" + why + ")";
  } else {
    static CurlLibrary library;
    std::string missing;
    if (!Resolve(object, &library, &missing)) {
      gProblem = "the transfer library has no " + missing;
    } else if (library.global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
      gProblem = "the transfer library could not start";
    } else {
      gLibrary = &library;
    }
  }
  if (!gLibrary) std::fprintf(stderr, "host internet: no requests this run: %s\n", gProblem.c_str());
}

}  // namespace

const CurlLibrary* CurlLibrary::Get(std::string* why) {
  std::call_once(gOnce, Open);
  if (!gLibrary && why) *why = gProblem;
  return gLibrary;
}

}  // namespace host
