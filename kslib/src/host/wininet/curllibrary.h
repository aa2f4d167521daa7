#pragma once

#include <curl/curl.h>

#include <string>

namespace host {

// The functions the Internet layer uses, each named by what follows "curl_".
#define KS_CURL_FUNCTIONS(X)                                                                     \
  X(global_init) X(easy_init) X(easy_setopt) X(easy_getinfo) X(easy_pause) X(easy_strerror)      \
  X(easy_cleanup) X(multi_init) X(multi_add_handle) X(multi_remove_handle) X(multi_perform)      \
  X(multi_poll) X(multi_info_read) X(multi_cleanup) X(slist_append) X(slist_free_all) X(url)     \
  X(url_set) X(url_get) X(url_cleanup) X(free)

// The transfer library, opened the first time the program makes a request rather than at
// start: it and what it links (TLS, Kerberos, LDAP, SSH) are some twenty libraries that a run
// without a request never uses, and loading them cost every start about 15 ms.
struct CurlLibrary {
#define KS_CURL_MEMBER(name) decltype(&curl_##name) name = nullptr;
  KS_CURL_FUNCTIONS(KS_CURL_MEMBER)
#undef KS_CURL_MEMBER

  // The library, opened and initialised on the first call (from any thread); null when it
  // cannot be opened or lacks a function, said once on standard error with the reason (in
  // *why as well, on every call that finds it missing).
  static const CurlLibrary* Get(std::string* why = nullptr);
};

}  // namespace host
