#include "host/wininet/curllibrary.h"

#include "host/win32/dll.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>
#include <type_traits>

namespace host {

namespace {

std::once_flag gOnce;
const CurlLibrary* gLibrary = nullptr;
std::string gProblem;

// Each function by its name; false (with the missing name) when one is absent.
bool Resolve(void* object, CurlLibrary* c, std::string* missing) {
  bool ok = true;
  const auto take = [&](auto& slot, const char* name) {
    void* symbol = dlsym(object, name);
    if (!symbol && ok) {
      *missing = name;
      ok = false;
    }
    slot = reinterpret_cast<std::remove_reference_t<decltype(slot)>>(symbol);
  };
  take(c->global_init, "curl_global_init");
  take(c->easy_init, "curl_easy_init");
  take(c->easy_setopt, "curl_easy_setopt");
  take(c->easy_getinfo, "curl_easy_getinfo");
  take(c->easy_pause, "curl_easy_pause");
  take(c->easy_strerror, "curl_easy_strerror");
  take(c->easy_cleanup, "curl_easy_cleanup");
  take(c->multi_init, "curl_multi_init");
  take(c->multi_add_handle, "curl_multi_add_handle");
  take(c->multi_remove_handle, "curl_multi_remove_handle");
  take(c->multi_perform, "curl_multi_perform");
  take(c->multi_poll, "curl_multi_poll");
  take(c->multi_info_read, "curl_multi_info_read");
  take(c->multi_cleanup, "curl_multi_cleanup");
  take(c->slist_append, "curl_slist_append");
  take(c->slist_free_all, "curl_slist_free_all");
  take(c->url, "curl_url");
  take(c->url_set, "curl_url_set");
  take(c->url_get, "curl_url_get");
  take(c->url_cleanup, "curl_url_cleanup");
  take(c->free, "curl_free");
  return ok;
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
