/*
 * Serves the WinINet calls with libcurl, handing out numbers as handles and keeping the objects
 * behind them in one locked registry. Settings flow by copy from session to connection to request,
 * and Start hands a finished request to a libcurl multi handle of its own. No thread runs in the
 * background: a transfer moves only while InternetQueryDataAvailable or InternetReadFile calls
 * Pump, which lets OnData fill the request's buffer for the reader to drain. Failures go through
 * Fail into per-thread error state. Closing a handle removes it from the registry and raises a
 * flag that the callbacks notice.
 */
#include "host/wininet/wininet.h"

#include "host/wininet/curllibrary.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

namespace host {

namespace {

// The transfer library: every handle that reaches it was made after GlobalInit found it open.
const CurlLibrary& Curl() { return *CurlLibrary::Get(); }

// ---------------------------------------------------------------------------------------------
// Text helpers
// ---------------------------------------------------------------------------------------------

std::string ToUtf8(const char16_t* text, size_t length = std::string::npos) {
  // Conversion stops at the length or at the first zero unit, whichever comes first, so npos means
  // zero-terminated text. Null gives an empty string.
  std::string out;
  if (text == nullptr) return out;
  for (size_t i = 0; i < length && text[i] != 0; ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
      // extra step of i skips the low half just used.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so the replacement character stands in
      // for it.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// UTF-8 to UTF-16; malformed bytes become U+FFFD.
std::u16string ToUtf16(const std::string& text) {
  std::u16string out;
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    // These defaults are the malformed case: one replacement character and one byte consumed. A
    // sequence cut short after E2 82 therefore yields two U+FFFD, and decoding picks up again at
    // the very next byte.
    uint32_t c = 0xFFFD;
    size_t n = 1;
    if (b < 0x80) {
      c = b;
    } else if ((b >> 5) == 6 || (b >> 4) == 14 || (b >> 3) == 30) {
      // The lead byte gives the sequence length and how many of its low bits are payload: E2 has
      // 14 in its top four bits, so three bytes with the low four bits kept.
      size_t need = (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : 4;
      uint32_t v = b & (need == 2 ? 0x1F : need == 3 ? 0x0F : 0x07);
      // Checked before the loop so that a sequence cut off by the end of the text never reads past
      // it.
      bool ok = i + need <= text.size();
      for (size_t k = 1; ok && k < need; ++k) {
        auto cb = static_cast<unsigned char>(text[i + k]);
        if ((cb >> 6) != 2) ok = false;
        v = (v << 6) | (cb & 0x3F);
      }
      if (ok) {
        c = v;
        n = need;
      }
    }
    if (c >= 0x10000) {
      // The reverse of the pairing in ToUtf8: 0x1F600 less 0x10000 is 0xF600, whose upper bits
      // give D83D and lower ten bits DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

// ---------------------------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------------------------

enum class Kind { kInternet, kConnect, kRequest };

constexpr DWORD kDefaultConnectTimeoutMs = 15000;
constexpr DWORD kDefaultReceiveTimeoutMs = 30000;
// Reply bytes buffered inside a request before the transfer is paused until the caller reads.
constexpr size_t kPendingLimit = 1 << 20;

// State common to the three kinds; a session is a plain Handle. The flag and the time-outs are
// atomic because another thread may close the handle or set an option while a call is using it.
struct Handle {
  explicit Handle(Kind k) : kind(k) {}
  virtual ~Handle() = default;
  Kind kind;
  std::atomic<bool> cancelled{false};
  std::atomic<DWORD> connectTimeoutMs{kDefaultConnectTimeoutMs};
  std::atomic<DWORD> receiveTimeoutMs{kDefaultReceiveTimeoutMs};
  std::string agent;

  // Takes a snapshot: an option set on the parent afterwards does not reach children that already
  // exist. Children keep no pointer to the parent, so it may be closed before them.
  void InheritFrom(const Handle& parent) {
    agent = parent.agent;
    connectTimeoutMs = parent.connectTimeoutMs.load();
    receiveTimeoutMs = parent.receiveTimeoutMs.load();
  }
};

struct ConnectHandle : Handle {
  ConnectHandle() : Handle(Kind::kConnect) {}
  std::string host;
  INTERNET_PORT port = 0;
};

// One HTTP exchange, from its settings to its unread reply. libcurl holds raw pointers into this
// object (body, headers, errorText and the object itself), so it must neither move nor die while
// the transfer exists. Apart from the atomics in Handle nothing here is locked, so calls on one
// request must not overlap.
struct RequestHandle : Handle {
  RequestHandle() : Handle(Kind::kRequest) {}
  ~RequestHandle() override {
    // The order matters: the easy handle leaves the multi handle before either is freed, and the
    // header list goes last because libcurl uses it without copying.
    if (multi != nullptr && easy != nullptr) Curl().multi_remove_handle(multi, easy);
    if (easy != nullptr) Curl().easy_cleanup(easy);
    if (multi != nullptr) Curl().multi_cleanup(multi);
    if (headers != nullptr) Curl().slist_free_all(headers);
  }

  std::string url;
  std::string verb = "GET";
  bool secure = false;
  DWORD flags = 0;
  curl_slist* headers = nullptr;
  std::string body;

  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  // Set once by Start; from then on headers can no longer be added and the request cannot be sent
  // again.
  bool started = false;
  // Set by Pump when libcurl reports the transfer done; result means something only after that.
  // Unread bytes may still remain in pending.
  bool finished = false;
  // True while OnData has refused data because the buffer was full; Pump clears it when it resumes
  // the transfer.
  bool paused = false;
  CURLcode result = CURLE_OK;
  std::string pending;  // received, not yet read
  // Offset of the first unread byte in pending. Reading advances it instead of erasing from the
  // front, and it never passes pending.size(), which keeps Unread from wrapping.
  size_t readPos = 0;
  char errorText[CURL_ERROR_SIZE] = {};

  size_t Unread() const { return pending.size() - readPos; }
};

std::mutex gRegistryLock;
std::unordered_map<uintptr_t, std::shared_ptr<Handle>> gRegistry;
// Guarded by gRegistryLock. Numbers are counted up and not reused, so a closed handle is not
// mistaken for a newer one, and starting above zero keeps them apart from the null that means
// failure.
uintptr_t gNextHandle = 0x1000;

// Kept per thread, as with the Win32 last error, so a failure on one thread does not disturb what
// another is about to ask InternetGetLastResponseInfoW.
thread_local DWORD tLastError = 0;
thread_local std::string tLastErrorText;

// Records the error in both places a caller can look, and returns FALSE so that a failing call can
// report and leave in one statement. Omitting the text clears that of an earlier failure.
BOOL Fail(DWORD error, const std::string& text = std::string()) {
  tLastError = error;
  tLastErrorText = text;
  SetLastError(error);
  return FALSE;
}

HINTERNET Register(std::shared_ptr<Handle> handle) {
  std::lock_guard<std::mutex> lock(gRegistryLock);
  uintptr_t id = gNextHandle++;
  gRegistry.emplace(id, std::move(handle));
  return reinterpret_cast<HINTERNET>(id);
}

// The live handle of that number and kind, kept alive for the caller; null (with
// ERROR_INVALID_HANDLE or ERROR_INTERNET_INCORRECT_HANDLE_TYPE set) otherwise.
template <typename T>
std::shared_ptr<T> Lookup(HINTERNET h, Kind kind) {
  // The shared pointer is copied under the lock and used outside it: a concurrent
  // InternetCloseHandle can then drop the registry entry without freeing the object under this
  // caller.
  std::shared_ptr<Handle> found;
  {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    auto it = gRegistry.find(reinterpret_cast<uintptr_t>(h));
    if (it != gRegistry.end()) found = it->second;
  }
  if (!found) {
    Fail(ERROR_INVALID_HANDLE);
    return nullptr;
  }
  if (found->kind != kind) {
    Fail(ERROR_INTERNET_INCORRECT_HANDLE_TYPE);
    return nullptr;
  }
  // The cast is unchecked; it is the comparison of kind above that makes it valid, so T must match
  // the kind passed in.
  return std::static_pointer_cast<T>(found);
}

// Opens the transfer library on the first request; false (the error set) when it cannot be.
bool GlobalInit() {
  std::string why;
  if (CurlLibrary::Get(&why) != nullptr) return true;
  Fail(ERROR_INTERNET_INTERNAL_ERROR, why);
  return false;
}

// Several libcurl codes share one WinINet error, and codes without a counterpart become the
// internal error. The finer detail survives in the text that FailTransfer adds.
DWORD MapCurlError(CURLcode code) {
  switch (code) {
    case CURLE_OK: return ERROR_SUCCESS;
    case CURLE_UNSUPPORTED_PROTOCOL: return ERROR_INTERNET_UNRECOGNIZED_SCHEME;
    case CURLE_URL_MALFORMAT: return ERROR_INTERNET_INVALID_URL;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY: return ERROR_INTERNET_NAME_NOT_RESOLVED;
    case CURLE_COULDNT_CONNECT: return ERROR_INTERNET_CANNOT_CONNECT;
    case CURLE_OPERATION_TIMEDOUT: return ERROR_INTERNET_TIMEOUT;
    case CURLE_PEER_FAILED_VERIFICATION: return ERROR_INTERNET_INVALID_CA;
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE: return ERROR_INTERNET_SEC_CERT_ERRORS;
    case CURLE_TOO_MANY_REDIRECTS: return ERROR_HTTP_REDIRECT_FAILED;
    case CURLE_GOT_NOTHING:
    case CURLE_WEIRD_SERVER_REPLY: return ERROR_HTTP_INVALID_SERVER_RESPONSE;
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR: return ERROR_INTERNET_CONNECTION_RESET;
    case CURLE_SEND_ERROR: return ERROR_INTERNET_CONNECTION_ABORTED;
    case CURLE_ABORTED_BY_CALLBACK: return ERROR_INTERNET_OPERATION_CANCELLED;
    case CURLE_OUT_OF_MEMORY: return ERROR_NOT_ENOUGH_MEMORY;
    default: return ERROR_INTERNET_INTERNAL_ERROR;
  }
}

// Called by libcurl from inside Pump. Returning a count other than the one offered ends the
// transfer, while the pause value makes libcurl keep this block and offer it again later.
size_t OnData(char* data, size_t size, size_t count, void* user) {
  auto* r = static_cast<RequestHandle*>(user);
  if (r->cancelled.load()) return 0;  // aborts the transfer
  // The limit is tested before appending, so the unread bytes can exceed it by less than one
  // block; a block is accepted whole or not at all.
  if (r->Unread() >= kPendingLimit) {
    r->paused = true;
    return CURL_WRITEFUNC_PAUSE;
  }
  if (r->readPos > 0 && r->readPos == r->pending.size()) {
    r->pending.clear();
    r->readPos = 0;
  }
  r->pending.append(data, size * count);
  return size * count;
}

// Lets a cancelled transfer end even when no data arrives, a case in which OnData is not called.
// Nonzero makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<RequestHandle*>(user)->cancelled.load() ? 1 : 0;
}

// Builds and starts the transfer of a request.
BOOL Start(RequestHandle& r) {
  // Only prepares the transfer and attaches it to the multi handle; the network work happens in
  // later Pump calls. TRUE therefore says nothing about whether the server can be reached.
  if (r.started) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  r.easy = Curl().easy_init();
  r.multi = Curl().multi_init();
  if (r.easy == nullptr || r.multi == nullptr) return Fail(ERROR_INTERNET_OUT_OF_HANDLES);
  CURL* e = r.easy;
  Curl().easy_setopt(e, CURLOPT_URL, r.url.c_str());
  Curl().easy_setopt(e, CURLOPT_PROTOCOLS_STR, r.secure ? "https" : "http,https");
  // Redirects get the same limit as the first address: a secure request cannot be sent on to plain
  // http, while a plain one may move up to https.
  Curl().easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, r.secure ? "https" : "http,https");
  Curl().easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  Curl().easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  Curl().easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  Curl().easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its time-outs, which would be unsound in a program with
  // several threads.
  Curl().easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  Curl().easy_setopt(e, CURLOPT_USERAGENT, r.agent.c_str());
  Curl().easy_setopt(e, CURLOPT_ERRORBUFFER, r.errorText);
  Curl().easy_setopt(e, CURLOPT_WRITEFUNCTION, &OnData);
  Curl().easy_setopt(e, CURLOPT_WRITEDATA, &r);
  Curl().easy_setopt(e, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  Curl().easy_setopt(e, CURLOPT_XFERINFODATA, &r);
  // Progress reporting is off by default in libcurl, and OnProgress would not be called without
  // this.
  Curl().easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  Curl().easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(r.connectTimeoutMs.load()));
  // The receive time-out is the longest the reply may stall: under one byte per second for
  // that many (whole) seconds ends the transfer.
  const long stallSeconds = std::max<long>(1, (static_cast<long>(r.receiveTimeoutMs.load()) + 999) / 1000);
  // Rounded up to whole seconds with a minimum of one: 30000 ms gives 30, 1500 ms gives 2 and 0
  // gives 1. The floor matters because a time of zero would switch the stall check off.
  Curl().easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
  Curl().easy_setopt(e, CURLOPT_LOW_SPEED_TIME, stallSeconds);
  if (r.flags & INTERNET_FLAG_PRAGMA_NOCACHE) r.headers = Curl().slist_append(r.headers, "Pragma: no-cache");
  if (r.verb == "POST") {
    Curl().easy_setopt(e, CURLOPT_POST, 1L);
    // The explicit size lets the body contain zero bytes. libcurl does not copy the data given by
    // POSTFIELDS, which is why it comes from the request's own body.
    Curl().easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
    Curl().easy_setopt(e, CURLOPT_POSTFIELDS, r.body.data());
  } else if (r.verb != "GET") {
    Curl().easy_setopt(e, CURLOPT_CUSTOMREQUEST, r.verb.c_str());
  }
  if (r.headers != nullptr) Curl().easy_setopt(e, CURLOPT_HTTPHEADER, r.headers);
  if (Curl().multi_add_handle(r.multi, e) != CURLM_OK) return Fail(ERROR_INTERNET_INTERNAL_ERROR);
  r.started = true;
  return TRUE;
}

// Moves the transfer on, waiting up to waitMs for something to happen.
void Pump(RequestHandle& r, int waitMs) {
  if (r.finished) return;
  // Resuming at half the limit rather than just below it avoids pausing again at once.
  if (r.paused && r.Unread() < kPendingLimit / 2) {
    // Cleared before the call because easy_pause may deliver the held block through OnData
    // straight away; if that pauses again, the flag it sets must survive.
    r.paused = false;
    Curl().easy_pause(r.easy, CURLPAUSE_CONT);
  }
  int running = 0;
  Curl().multi_perform(r.multi, &running);
  // Waits only when the caller has nothing to read and the transfer is still running; the second
  // perform then handles whatever ended the wait.
  if (running > 0 && r.Unread() == 0 && waitMs > 0) {
    Curl().multi_poll(r.multi, nullptr, 0, waitMs, nullptr);
    Curl().multi_perform(r.multi, &running);
  }
  int left = 0;
  // The final result comes only through this message queue; multi_perform itself reports just how
  // many transfers still run.
  while (CURLMsg* msg = Curl().multi_info_read(r.multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == r.easy) {
      r.finished = true;
      r.result = msg->data.result;
    }
  }
}

BOOL FailTransfer(const RequestHandle& r) {
  // Cancellation is tested first because OnData ends a cancelled transfer with a write error,
  // which would otherwise be reported as an internal error.
  if (r.cancelled.load()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
  std::string text = r.errorText[0] != 0 ? r.errorText : Curl().easy_strerror(r.result);
  return Fail(MapCurlError(r.result), text);
}

}  // namespace

HINTERNET InternetOpenW(const char16_t* agent, DWORD, const char16_t*, const char16_t*, DWORD) {
  // Opening the library here means a run without it fails at the first call, and every later
  // handle can rely on Curl(). The proxy and flag arguments are unnamed and have no effect.
  if (!GlobalInit()) return nullptr;
  auto h = std::make_shared<Handle>(Kind::kInternet);
  h->agent = ToUtf8(agent);
  return Register(std::move(h));
}

BOOL InternetCrackUrlW(const char16_t* url, DWORD urlLength, DWORD, URL_COMPONENTSW* parts) {
  if (url == nullptr || parts == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!GlobalInit()) return FALSE;
  // A length of zero means the address is zero-terminated.
  std::string text = ToUtf8(url, urlLength == 0 ? std::string::npos : urlLength);
  CURLU* u = Curl().url();
  if (u == nullptr) return Fail(ERROR_NOT_ENOUGH_MEMORY);
  BOOL ok = FALSE;
  // All start as null so that the one block of frees at the end suits every path, including a
  // parse that stopped halfway.
  char* scheme = nullptr;
  char* host = nullptr;
  char* port = nullptr;
  char* path = nullptr;
  char* query = nullptr;
  if (Curl().url_set(u, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK ||
      Curl().url_get(u, CURLUPART_SCHEME, &scheme, 0) != CURLUE_OK ||
      Curl().url_get(u, CURLUPART_HOST, &host, 0) != CURLUE_OK ||
      Curl().url_get(u, CURLUPART_PORT, &port, CURLU_DEFAULT_PORT) != CURLUE_OK ||
      Curl().url_get(u, CURLUPART_PATH, &path, 0) != CURLUE_OK) {
    Fail(ERROR_INTERNET_INVALID_URL);
  } else {
    // Kept out of the chain above because an address without a query is valid; query then stays
    // null and no question mark is added.
    Curl().url_get(u, CURLUPART_QUERY, &query, 0);
    std::string s = scheme;
    parts->nScheme = s == "https" ? INTERNET_SCHEME_HTTPS : s == "http" ? INTERNET_SCHEME_HTTP : INTERNET_SCHEME_UNKNOWN;
    parts->nPort = static_cast<INTERNET_PORT>(atoi(port));
    std::u16string h16 = ToUtf16(host);
    std::u16string p16 = ToUtf16(std::string(path) + (query != nullptr ? std::string("?") + query : std::string()));
    // On input each length is the room in the buffer, terminator included; on output it is the
    // text length without it. A host of 11 characters needs at least 12 and comes back as 11. A
    // null buffer is skipped, though its length is still reported. Both are checked before either
    // is copied.
    if ((parts->lpszHostName != nullptr && h16.size() + 1 > parts->dwHostNameLength) ||
        (parts->lpszUrlPath != nullptr && p16.size() + 1 > parts->dwUrlPathLength)) {
      Fail(ERROR_INSUFFICIENT_BUFFER);
    } else {
      if (parts->lpszHostName != nullptr) std::copy(h16.c_str(), h16.c_str() + h16.size() + 1, parts->lpszHostName);
      if (parts->lpszUrlPath != nullptr) std::copy(p16.c_str(), p16.c_str() + p16.size() + 1, parts->lpszUrlPath);
      parts->dwHostNameLength = static_cast<DWORD>(h16.size());
      parts->dwUrlPathLength = static_cast<DWORD>(p16.size());
      ok = TRUE;
    }
  }
  Curl().free(scheme);
  Curl().free(host);
  Curl().free(port);
  Curl().free(path);
  Curl().free(query);
  Curl().url_cleanup(u);
  return ok;
}

HINTERNET InternetConnectW(HINTERNET internet, const char16_t* server, INTERNET_PORT port,
                           const char16_t*, const char16_t*, DWORD service, DWORD, DWORD_PTR) {
  auto parent = Lookup<Handle>(internet, Kind::kInternet);
  if (!parent) return nullptr;
  // Only the HTTP service is offered. No connection is made here; the server and port are just
  // stored for HttpOpenRequestW.
  if (service != INTERNET_SERVICE_HTTP || server == nullptr || server[0] == 0) {
    Fail(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto c = std::make_shared<ConnectHandle>();
  c->InheritFrom(*parent);
  c->host = ToUtf8(server);
  c->port = port;
  return Register(std::move(c));
}

HINTERNET HttpOpenRequestW(HINTERNET connect, const char16_t* verb, const char16_t* objectName,
                           const char16_t*, const char16_t*, const char16_t**, DWORD flags, DWORD_PTR) {
  auto c = Lookup<ConnectHandle>(connect, Kind::kConnect);
  if (!c) return nullptr;
  auto r = std::make_shared<RequestHandle>();
  r->InheritFrom(*c);
  r->verb = verb != nullptr && verb[0] != 0 ? ToUtf8(verb) : "GET";
  r->secure = (flags & INTERNET_FLAG_SECURE) != 0;
  r->flags = flags;
  std::string object = objectName != nullptr ? ToUtf8(objectName) : "/";
  // Ensures the path starts with a slash: "a/b" becomes "/a/b", and a null or empty name becomes
  // "/".
  if (object.empty() || object[0] != '/') object = "/" + object;
  // A colon in the host marks an IPv6 address, which needs brackets in a URL to keep it apart from
  // the port: "::1" becomes "[::1]".
  std::string host = c->host.find(':') != std::string::npos ? "[" + c->host + "]" : c->host;
  // The invalid port number asks for the scheme's default, which here depends on the secure flag
  // of the request and not on the connection.
  INTERNET_PORT port = c->port != INTERNET_INVALID_PORT_NUMBER
                           ? c->port
                           : (r->secure ? INTERNET_DEFAULT_HTTPS_PORT : INTERNET_DEFAULT_HTTP_PORT);
  r->url = std::string(r->secure ? "https://" : "http://") + host + ":" + std::to_string(port) + object;
  return Register(std::move(r));
}

BOOL HttpAddRequestHeadersW(HINTERNET request, const char16_t* headers, DWORD headersLength, DWORD) {
  auto r = Lookup<RequestHandle>(request, Kind::kRequest);
  if (!r) return FALSE;
  if (r->started) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  // A length of -1 means the headers are zero-terminated.
  std::string text = ToUtf8(headers, headersLength == static_cast<DWORD>(-1) ? std::string::npos : headersLength);
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find("\r\n", pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    // A header line holds no line breaks of its own: a stray CR or LF is refused rather than
    // sent as a further header.
    if (line.find_first_of("\r\n") != std::string::npos) return Fail(ERROR_INVALID_PARAMETER);
    if (!line.empty()) r->headers = Curl().slist_append(r->headers, line.c_str());
    // Steps over the CR LF. For "A: 1\r\nB: 2" the first line ends at 4 and pos becomes 6; the
    // last line ends at 10, and pos 12 ends the loop.
    pos = end + 2;
  }
  return TRUE;
}

BOOL HttpSendRequestW(HINTERNET request, const char16_t* headers, DWORD headersLength,
                      const void* optional, DWORD optionalLength) {
  auto r = Lookup<RequestHandle>(request, Kind::kRequest);
  if (!r) return FALSE;
  // Headers have to be added before Start, which hands the list to libcurl and closes the request
  // to further ones.
  if (headers != nullptr && headersLength != 0 &&
      !HttpAddRequestHeadersW(request, headers, headersLength, HTTP_ADDREQ_FLAG_ADD)) {
    return FALSE;
  }
  if (optional != nullptr && optionalLength > 0) {
    // Copied, so the caller may release its buffer as soon as this call returns, although the body
    // is sent later. Start passes it on only when the verb is POST.
    r->body.assign(static_cast<const char*>(optional), optionalLength);
  }
  return Start(*r);
}

HINTERNET InternetOpenUrlW(HINTERNET internet, const char16_t* url, const char16_t* headers,
                           DWORD headersLength, DWORD flags, DWORD_PTR) {
  auto parent = Lookup<Handle>(internet, Kind::kInternet);
  if (!parent) return nullptr;
  auto r = std::make_shared<RequestHandle>();
  r->InheritFrom(*parent);
  r->url = ToUtf8(url);
  r->flags = flags;
  // Here the scheme of the address decides, in any letter case, and not INTERNET_FLAG_SECURE; the
  // result limits the protocols allowed in Start.
  r->secure = r->url.size() >= 6 && strncasecmp(r->url.c_str(), "https:", 6) == 0;
  // Registered before it is complete because HttpAddRequestHeadersW finds its request by handle.
  HINTERNET h = Register(r);
  if ((headers != nullptr && headersLength != 0 &&
       !HttpAddRequestHeadersW(h, headers, headersLength, HTTP_ADDREQ_FLAG_ADD)) ||
      !Start(*r)) {
    // Saved first because the close can report an error of its own, which would hide the reason
    // the open failed.
    DWORD error = tLastError;
    std::string text = tLastErrorText;
    InternetCloseHandle(h);
    Fail(error, text);
    return nullptr;
  }
  return h;
}

BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength, DWORD*) {
  auto r = Lookup<RequestHandle>(request, Kind::kRequest);
  if (!r) return FALSE;
  // Only numeric queries are answered, so the buffer must hold a DWORD and the number flag must be
  // set.
  if (buffer == nullptr || bufferLength == nullptr || *bufferLength < sizeof(DWORD) ||
      (infoLevel & HTTP_QUERY_FLAG_NUMBER) == 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (!r->started) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  DWORD value = 0;
  switch (infoLevel & ~HTTP_QUERY_FLAG_NUMBER) {
    case HTTP_QUERY_STATUS_CODE: {
      long code = 0;
      Curl().easy_getinfo(r->easy, CURLINFO_RESPONSE_CODE, &code);
      // Zero means no response has arrived yet. This call does not pump, so the caller must first
      // move the transfer on, for example through InternetQueryDataAvailable.
      if (code == 0) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
      value = static_cast<DWORD>(code);
      break;
    }
    case HTTP_QUERY_CONTENT_LENGTH: {
      curl_off_t length = -1;
      Curl().easy_getinfo(r->easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
      // libcurl gives -1 when the length is not known; lengths beyond 32 bits are reported as the
      // largest DWORD.
      if (length < 0) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
      value = length > 0xFFFFFFFF ? 0xFFFFFFFFu : static_cast<DWORD>(length);
      break;
    }
    default:
      return Fail(ERROR_INVALID_PARAMETER);
  }
  std::memcpy(buffer, &value, sizeof value);
  *bufferLength = sizeof value;
  return TRUE;
}

BOOL InternetQueryDataAvailable(HINTERNET file, DWORD* bytesAvailable, DWORD, DWORD_PTR) {
  auto r = Lookup<RequestHandle>(file, Kind::kRequest);
  if (!r) return FALSE;
  if (bytesAvailable == nullptr) return Fail(ERROR_INVALID_PARAMETER);
  if (!r->started) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  if (r->cancelled.load()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
  // Pumps only when the buffer is empty, for at most one slice, so a caller regains control
  // regularly. Buffered bytes are reported ahead of any failure. With none left, ERROR_IO_PENDING
  // means ask again, and TRUE with a count of zero means the reply ended normally.
  if (r->Unread() == 0) Pump(*r, static_cast<int>(kQuerySliceMs));
  if (r->Unread() > 0) {
    *bytesAvailable = static_cast<DWORD>(std::min<size_t>(r->Unread(), 0x7FFFFFFF));
    return TRUE;
  }
  if (!r->finished) return Fail(ERROR_IO_PENDING);
  if (r->result != CURLE_OK) return FailTransfer(*r);
  *bytesAvailable = 0;
  return TRUE;
}

BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD bytesToRead, DWORD* bytesRead) {
  auto r = Lookup<RequestHandle>(file, Kind::kRequest);
  if (!r) return FALSE;
  if (bytesRead == nullptr || (buffer == nullptr && bytesToRead > 0)) return Fail(ERROR_INVALID_PARAMETER);
  *bytesRead = 0;
  if (!r->started) return Fail(ERROR_INTERNET_INCORRECT_HANDLE_STATE);
  if (r->cancelled.load()) return Fail(ERROR_INTERNET_OPERATION_CANCELLED);
  if (r->Unread() == 0) {
    // Does not wait. TRUE with zero bytes can mean the end of the reply or just that nothing has
    // arrived yet; InternetQueryDataAvailable tells the two apart.
    Pump(*r, 0);
    if (r->Unread() == 0 && r->finished && r->result != CURLE_OK) return FailTransfer(*r);
  }
  size_t n = std::min<size_t>(r->Unread(), bytesToRead);
  if (n > 0) std::memcpy(buffer, r->pending.data() + r->readPos, n);
  r->readPos += n;
  // Once everything is read the buffer restarts from the front, so consumed bytes do not pile up.
  if (r->readPos == r->pending.size()) {
    r->pending.clear();
    r->readPos = 0;
  }
  *bytesRead = static_cast<DWORD>(n);
  return TRUE;
}

BOOL InternetSetOptionW(HINTERNET handle, DWORD option, const void* buffer, DWORD bufferLength) {
  // Looked up by hand because options apply to a handle of any kind, whereas Lookup insists on
  // one.
  std::shared_ptr<Handle> h;
  {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    auto it = gRegistry.find(reinterpret_cast<uintptr_t>(handle));
    if (it != gRegistry.end()) h = it->second;
  }
  if (!h) return Fail(ERROR_INVALID_HANDLE);
  if (buffer == nullptr || bufferLength < sizeof(DWORD)) return Fail(ERROR_INVALID_PARAMETER);
  DWORD value = 0;
  std::memcpy(&value, buffer, sizeof value);
  switch (option) {
    // Takes effect on transfers started later: Start reads the time-outs once, and children copy
    // them when they are created.
    case INTERNET_OPTION_CONNECT_TIMEOUT: h->connectTimeoutMs = value; return TRUE;
    case INTERNET_OPTION_RECEIVE_TIMEOUT: h->receiveTimeoutMs = value; return TRUE;
    default: return Fail(ERROR_INTERNET_INVALID_OPTION);
  }
}

BOOL InternetCloseHandle(HINTERNET handle) {
  // Declared outside the locked block so that, if this is the last holder, the libcurl cleanup
  // runs after the registry lock is released.
  std::shared_ptr<Handle> h;
  {
    std::lock_guard<std::mutex> lock(gRegistryLock);
    auto it = gRegistry.find(reinterpret_cast<uintptr_t>(handle));
    if (it == gRegistry.end()) return Fail(ERROR_INVALID_HANDLE);
    h = std::move(it->second);
    gRegistry.erase(it);
  }
  // A call still running on the handle keeps it alive and sees the flag; the last holder
  // frees it.
  h->cancelled = true;
  return TRUE;
}

BOOL InternetGetLastResponseInfoW(DWORD* error, char16_t* buffer, DWORD* length) {
  if (error != nullptr) *error = tLastError;
  // Reports the last error without replacing it.
  if (length == nullptr) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  std::u16string text = ToUtf16(tLastErrorText);
  // With five characters of text, a buffer of fewer than six fails and the length comes back as 6,
  // terminator included; on success it comes back as 5.
  if (buffer == nullptr || *length < text.size() + 1) {
    *length = static_cast<DWORD>(text.size() + 1);
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  std::copy(text.c_str(), text.c_str() + text.size() + 1, buffer);
  *length = static_cast<DWORD>(text.size());
  return TRUE;
}

}  // namespace host
