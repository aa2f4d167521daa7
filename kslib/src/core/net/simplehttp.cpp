/*
 * Runs one HTTP request at a time per client object on a background thread, and keeps the reply in
 * memory or writes it to a file. The client calls Init, adds parameters, calls Start, then polls
 * GetState until it is no longer 0 and reads GetResponse. Start copies everything the thread needs
 * into a separate record, so the two sides share only that record and the process-wide Internet
 * handle. Release ends the thread before it frees the record, and Init, Start and the destructor
 * all go through it.
 */
#include "core/net/simplehttp.h"

#include <strings.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "core/base/debuglog.h"
#include "core/file/file.h"
#include "core/base/systemhelpers.h"
#include "host/wininet/wininet.h"

namespace QM50 {

using host::DWORD;
using host::HINTERNET;

namespace {

// This is 16777216 bytes; together with the time limit below it applies until SetLimits changes
// it, and again when SetLimits gets a value of zero or less.
constexpr int32_t kDefaultMaxReplyBytes = 16 * 1024 * 1024;
constexpr int32_t kDefaultTimeoutMs = 60000;
constexpr DWORD kReadChunk = 32768;
constexpr char kAgent[] = "kslib";
constexpr char kFormHeader[] = "Content-Type: application/x-www-form-urlencoded";

// Atomic because any thread may change the limits while others start requests. Each request copies
// them in Start.
std::atomic<int32_t> gMaxReplyBytes{kDefaultMaxReplyBytes};
std::atomic<int32_t> gTimeoutMs{kDefaultTimeoutMs};

// The process-wide Internet handle; a request thread that finds it invalid replaces it.
std::atomic<HINTERNET> gInternet{nullptr};

HINTERNET OpenInternet() {
  auto agent = Utf8ToUtf16(kAgent);
  return host::InternetOpenW(agent.get(), host::INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
}

// The URL without its query and fragment, for log lines: parameters may carry private values.
str UrlForLog(const std::string& url) {
  // Without either character the position is npos and the whole text is kept; page?x=1#top becomes
  // page.
  size_t cut = url.find_first_of("?#");
  return str(url.substr(0, cut).c_str());
}

// Gives the server's last error text for a log line, or an empty string when the call fails or
// there is no text.
str LastInternetErrorText() {
  DWORD error = 0;
  char16_t buffer[512];
  DWORD length = 512;
  if (!host::InternetGetLastResponseInfoW(&error, buffer, &length) || length == 0) return str();
  return Utf16ToUtf8(buffer);
}

}  // namespace

// The record shared by the client and its request thread. The thread writes the reply and then
// the state (release); the client reads the state (acquire) and then the reply. The client
// writes only the released flag, and frees the record after the thread has ended.
struct TSimpleHttpRequest {
  std::string url;
  std::string outputPath;
  std::string body;
  HINTERNET internet = nullptr;
  HINTERNET requestHandle = nullptr;
  HINTERNET connectHandle = nullptr;
  int32_t bytesReceived = 0;
  // Bit 1 keeps a plain GET out of the cache; the other kind of request does so regardless.
  int32_t flags = 0;
  std::vector<char> reply;  // bytesReceived bytes and a zero byte
  std::atomic<bool> released{false};
  bool post = false;
  // The state is 0 while running, 1 when complete, 2 when failed, and 3 when the output file could
  // not be opened.
  std::atomic<int32_t> state{0};
  int32_t maxReplyBytes = kDefaultMaxReplyBytes;
  // The limit counts from the start of the transfer; connecting and sending come before it.
  int32_t timeoutMs = kDefaultTimeoutMs;
  std::thread thread;
};

namespace {

// Must follow the last write to the reply, because the client may read it as soon as it sees the
// new state.
void Finish(TSimpleHttpRequest* r, int32_t state) { r->state.store(state, std::memory_order_release); }

// Opens the connection and the request of a secure request or a POST and sends it. False when
// it could not be sent (logged).
bool SendSplitRequest(TSimpleHttpRequest* r, bool secure) {
  auto wideUrl = Utf8ToUtf16(str(r->url.c_str()));
  // No part of the address is longer than the whole, so buffers of its length plus one for the
  // final zero hold either part.
  const size_t chars = std::char_traits<char16_t>::length(wideUrl.get()) + 1;
  std::vector<char16_t> hostName(chars), path(chars);
  host::URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  parts.lpszHostName = hostName.data();
  parts.dwHostNameLength = static_cast<DWORD>(chars);
  parts.lpszUrlPath = path.data();
  parts.dwUrlPathLength = static_cast<DWORD>(chars);
  if (!host::InternetCrackUrlW(wideUrl.get(), 0, 0, &parts)) {
    DebugLog(str::Format("HTTP request %s failed: the address cannot be read", UrlForLog(r->url)));
    return false;
  }
  // The scheme decides the security, never the other way round: an address that says https
  // in any letter case goes out secure or not at all.
  if (secure != (parts.nScheme == host::INTERNET_SCHEME_HTTPS)) {
    DebugLog(str::Format("HTTP request %s failed: unsupported scheme", UrlForLog(r->url)));
    return false;
  }
  const host::INTERNET_PORT port = parts.nPort;
  auto connect = [&]() {
    return host::InternetConnectW(r->internet, hostName.data(), port, nullptr, nullptr,
                                  host::INTERNET_SERVICE_HTTP, 0, 0);
  };
  r->connectHandle = connect();
  // A stale process-wide handle is replaced and the connection tried once more. The lambda reads
  // the handle from the record at each call, so the second try uses the new one. Other errors are
  // not retried.
  if (r->connectHandle == nullptr && host::GetLastError() == host::ERROR_INVALID_HANDLE) {
    r->internet = OpenInternet();
    gInternet.store(r->internet);
    r->connectHandle = connect();
  }
  if (r->connectHandle == nullptr) {
    DebugLog(str::Format(secure ? "Error creating connection (HTTPS) %d" : "Error creating connection (POST) %d",
                         static_cast<int>(host::GetLastError())));
    return false;
  }
  // Replies must come fresh from the server, so they are neither stored in the cache nor taken
  // from one on the way.
  DWORD requestFlags = host::INTERNET_FLAG_NO_CACHE_WRITE | host::INTERNET_FLAG_PRAGMA_NOCACHE;
  if (secure) requestFlags |= host::INTERNET_FLAG_SECURE;
  auto verb = Utf8ToUtf16(r->post ? "POST" : "GET");
  r->requestHandle = host::HttpOpenRequestW(r->connectHandle, verb.get(), path.data(), nullptr, nullptr,
                                            nullptr, requestFlags, 0);
  if (r->requestHandle == nullptr) {
    DebugLog(str::Format("HTTP request %s failed: the request cannot be opened", UrlForLog(r->url)));
    return false;
  }
  bool sent;
  if (r->post) {
    auto header = Utf8ToUtf16(kFormHeader);
    // The length of -1 says that the header text ends at its zero character. The body gets its
    // length explicitly and lives in the record, so it outlasts the call.
    sent = host::HttpAddRequestHeadersW(r->requestHandle, header.get(), static_cast<DWORD>(-1),
                                        host::HTTP_ADDREQ_FLAG_ADD) &&
           host::HttpSendRequestW(r->requestHandle, nullptr, 0, r->body.data(), static_cast<DWORD>(r->body.size()));
  } else {
    sent = host::HttpSendRequestW(r->requestHandle, nullptr, 0, nullptr, 0);
  }
  if (!sent) {
    DebugLog(str::Format("HTTP request %s failed: not sent (%s)", UrlForLog(r->url), LastInternetErrorText()));
    host::InternetCloseHandle(r->requestHandle);
    // Clearing the handle keeps RequestThread from closing it a second time. The connection handle
    // is left for RequestThread to close.
    r->requestHandle = nullptr;
    return false;
  }
  return true;
}

// Connects and sends in a single library call, so connectHandle stays null for these requests. A
// stale Internet handle is replaced and tried once more, as for the split requests.
bool OpenPlainGet(TSimpleHttpRequest* r) {
  auto wideUrl = Utf8ToUtf16(str(r->url.c_str()));
  const DWORD flags = (r->flags & 1) ? host::INTERNET_FLAG_NO_CACHE_WRITE : 0;
  auto open = [&]() {
    return host::InternetOpenUrlW(r->internet, wideUrl.get(), nullptr, 0, flags, reinterpret_cast<uintptr_t>(r));
  };
  r->requestHandle = open();
  if (r->requestHandle == nullptr && host::GetLastError() == host::ERROR_INVALID_HANDLE) {
    r->internet = OpenInternet();
    gInternet.store(r->internet);
    r->requestHandle = open();
  }
  if (r->requestHandle == nullptr) {
    DebugLog(str::Format("Error creating connection (InternetOpenUrl) %d", static_cast<int>(host::GetLastError())));
    return false;
  }
  return true;
}

// Writes a complete reply to the output file in one go; the file is not touched before.
int32_t WriteOutput(TSimpleHttpRequest* r) {
  TFile* file = FileOpenCString(r->outputPath.c_str(), 1);
  if (file == nullptr) {
    DebugLog(str::Format("HTTP reply of %s not saved: %s cannot be opened", UrlForLog(r->url), str(r->outputPath.c_str())));
    return 3;
  }
  // An empty reply skips the write and still leaves an empty file behind as a complete result.
  int written = r->bytesReceived > 0 ? FileWrite(file, r->reply.data(), r->bytesReceived) : 0;
  FileClose(file);
  if (written != r->bytesReceived) {
    DebugLog(str::Format("HTTP reply of %s not saved: writing %s failed", UrlForLog(r->url), str(r->outputPath.c_str())));
    // A partly written file is removed, so a file that exists after success holds the complete
    // reply.
    FileDelete(str(r->outputPath.c_str()));
    return 2;
  }
  return 1;
}

// The transfer loop; returns the final state, or 0 when the record was released first.
int32_t Transfer(TSimpleHttpRequest* r) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + std::chrono::milliseconds(r->timeoutMs);
  std::vector<char> chunk(kReadChunk);
  bool statusChecked = false;
  // The single zero byte makes an empty reply a valid empty string. It also gives the buffer a
  // capacity above zero, without which the doubling below would not end.
  r->reply.assign(1, '\0');
  while (!r->released.load()) {
    // The pause keeps the loop from using a full processor core while data is pending.
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (Clock::now() > deadline) {
      DebugLog(str::Format("HTTP request %s timed out after %d ms", UrlForLog(r->url), r->timeoutMs));
      return 2;
    }
    DWORD available = 0;
    if (!host::InternetQueryDataAvailable(r->requestHandle, &available, 0, 0)) {
      // Pending means that nothing has arrived yet; the next pass asks again until the deadline.
      if (host::GetLastError() == host::ERROR_IO_PENDING) continue;
      DebugLog(str::Format("HTTP request %s failed: error %d (%s)", UrlForLog(r->url),
                           static_cast<int>(host::GetLastError()), LastInternetErrorText()));
      return 2;
    }
    // The status is checked once, after the first successful query, before any of the body is
    // stored. Only 200 to 299 pass: 204 is accepted, while 304 and 404 fail the request.
    if (!statusChecked) {
      statusChecked = true;
      DWORD status = 0;
      DWORD size = sizeof status;
      if (!host::HttpQueryInfoW(r->requestHandle, host::HTTP_QUERY_STATUS_CODE | host::HTTP_QUERY_FLAG_NUMBER,
                                &status, &size, nullptr) ||
          status < 200 || status > 299) {
        DebugLog(str::Format("HTTP request %s failed with status %d", UrlForLog(r->url), static_cast<int>(status)));
        return 2;
      }
    }
    // No more data means the reply is complete. Only here is the output file written, so a failed
    // or released transfer leaves it alone.
    if (available == 0) return r->outputPath.empty() ? 1 : WriteOutput(r);
    while (available > 0 && !r->released.load()) {
      DWORD read = 0;
      if (!host::InternetReadFile(r->requestHandle, chunk.data(), std::min(available, kReadChunk), &read)) {
        DebugLog(str::Format("HTTP request %s failed while reading: %s", UrlForLog(r->url), LastInternetErrorText()));
        return 2;
      }
      // A read of nothing goes back to the outer loop, which asks again and checks the deadline.
      if (read == 0) break;
      // The sum is made in 64 bits so that it cannot overflow near the 32-bit limit. A reply of
      // exactly the limit is still accepted.
      if (static_cast<int64_t>(r->bytesReceived) + read > r->maxReplyBytes) {
        DebugLog(str::Format("HTTP reply of %s exceeds %d bytes; request failed", UrlForLog(r->url), r->maxReplyBytes));
        return 2;
      }
      // One byte is added for the final zero: 100 bytes held and 50 read need 151. A capacity of
      // 64 then doubles to 256, so a long reply is copied only a few times.
      size_t needed = static_cast<size_t>(r->bytesReceived) + read + 1;
      size_t capacity = r->reply.capacity();
      if (capacity < needed) {
        while (capacity < needed) capacity *= 2;
        r->reply.reserve(capacity);
      }
      r->reply.resize(needed);
      std::memcpy(r->reply.data() + r->bytesReceived, chunk.data(), read);
      // Restores the final zero after each piece, one past the data, where the next piece will
      // overwrite it.
      r->reply[needed - 1] = '\0';
      r->bytesReceived += static_cast<int32_t>(read);
      available -= std::min(available, read);
    }
  }
  // The client has released the record and is waiting for the thread to end, so there is no result
  // to report.
  return 0;
}

}  // namespace

void TSimpleHttp::RequestThread(TSimpleHttpRequest* r) {
  // The scheme is compared without regard to case. Secure and POST requests need the separate
  // connect and send steps; a plain GET does not.
  const bool secure = r->url.size() >= 6 && strncasecmp(r->url.c_str(), "https:", 6) == 0;
  bool opened = (secure || r->post) ? SendSplitRequest(r, secure) : OpenPlainGet(r);
  int32_t state = opened ? Transfer(r) : 2;
  // The request belongs to the connection, so it is closed first. Both may be null when opening
  // failed part of the way.
  if (r->requestHandle != nullptr) host::InternetCloseHandle(r->requestHandle);
  if (r->connectHandle != nullptr) host::InternetCloseHandle(r->connectHandle);
  r->requestHandle = nullptr;
  r->connectHandle = nullptr;
  if (state != 0) Finish(r, state);
}

TSimpleHttp::TSimpleHttp() = default;

TSimpleHttp::~TSimpleHttp() { Release(); }

// The order matters: the flag asks the thread to stop, the join waits until it has, and only then
// is the record freed. The join can block until a network call in progress returns. A pointer from
// GetResponse is invalid afterwards.
void TSimpleHttp::Release() {
  if (mRequest == nullptr) return;
  mRequest->released.store(true);
  if (mRequest->thread.joinable()) mRequest->thread.join();
  delete mRequest;
  mRequest = nullptr;
}

void TSimpleHttp::Init(const str& url, bool post, const str& outputPath) {
  if (gInternet.load() == nullptr) {
    HINTERNET h = OpenInternet();
    HINTERNET expected = nullptr;
    // Two clients may open a handle at the same moment. The first to store it wins, and the other
    // closes its own and uses the stored one.
    if (!gInternet.compare_exchange_strong(expected, h)) host::InternetCloseHandle(h);
  }
  Release();
  mUrl = url;
  mPost = post;
  mOutputPath = outputPath;
  mFormBody = str();
  mNoParamYet = true;
}

// Appends one pair to the body of a POST or to the address of a GET. The pairs lang=en and game=a
// b give lang=en&game=a%20b in a body, and the same with a leading question mark in an address.
// Only the value is escaped, so a name must not contain special characters, and a GET address must
// come without a query of its own.
void TSimpleHttp::AddParam(const str& name, const str& value) {
  str& target = mPost ? mFormBody : mUrl;
  if (mPost) {
    if (!mNoParamYet) target += "&";
  } else {
    target += mNoParamYet ? "?" : "&";
  }
  target += name;
  target += "=";
  target += UrlEncode(value);
  mNoParamYet = false;
}

void TSimpleHttp::AddIntParam(const str& name, int value) { AddParam(name, str::Format("%d", value)); }

str TSimpleHttp::UrlEncode(const str& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  const char* p = value.c_str();
  // An escaped byte takes three characters, so this is enough even if every byte is escaped.
  out.reserve(static_cast<size_t>(value.ByteLength()) * 3);
  for (; *p != 0; ++p) {
    // The unsigned type keeps bytes from 0x80 up positive, both for the comparison below and as an
    // index into the hex digits.
    const auto c = static_cast<unsigned char>(*p);
    // The form servers read: the 24 characters below are escaped, everything else (UTF-8
    // bytes included) travels as it is; control characters are escaped too, so a CR or LF in
    // a value can never end a request line or header.
    static constexpr std::string_view kEscaped = " \"#$%&+,/:;<=>?@[\\]^`{|}";
    const bool plain = c >= 0x20 && c != 0x7F && kEscaped.find(char(c)) == std::string_view::npos;
    if (plain) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      // The high half of the byte comes first: an ampersand is 0x26 and becomes %26.
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return str(out.c_str());
}

// Takes a snapshot of the address, body and limits, so later changes to the client do not touch a
// running request. Calling it again without Init sends the same request once more.
void TSimpleHttp::Start(int flags) {
  Release();
  auto* r = new TSimpleHttpRequest;
  r->url = mUrl.c_str();
  r->outputPath = mOutputPath.c_str();
  r->body.assign(mFormBody.c_str(), static_cast<size_t>(mFormBody.ByteLength()));
  r->post = mPost;
  r->internet = gInternet.load();
  r->flags = flags;
  r->maxReplyBytes = gMaxReplyBytes.load();
  r->timeoutMs = gTimeoutMs.load();
  try {
    r->thread = std::thread(&TSimpleHttp::RequestThread, r);
  } catch (const std::system_error&) {
    DebugLog(str::Format("HTTP request %s not started: no thread", UrlForLog(r->url)));
    delete r;
    // With no record stored, GetState answers 2, so the caller sees an ordinary failed request.
    return;
  }
  mRequest = r;
}

int TSimpleHttp::GetState() const {
  // No request at all reads as failed, so a caller waiting for the state to leave 0 does not wait
  // forever.
  if (mRequest == nullptr) return 2;
  return mRequest->state.load(std::memory_order_acquire);
}

// Gives the zero-ended reply of a completed request. It is null while the request runs, after a
// failure, and when the reply went to a file. The text belongs to the record and lasts until the
// next Init or Start, or the end of the client.
const char* TSimpleHttp::GetResponse() const {
  if (mRequest == nullptr || mRequest->state.load(std::memory_order_acquire) != 1 || !mRequest->outputPath.empty()) {
    return nullptr;
  }
  return mRequest->reply.data();
}

// Sets the limits for requests started from now on, in all clients; running ones keep the values
// they copied. Zero or a negative value restores that default.
void TSimpleHttp::SetLimits(int32_t maxReplyBytes, int32_t timeoutMs) {
  gMaxReplyBytes = maxReplyBytes > 0 ? maxReplyBytes : kDefaultMaxReplyBytes;
  gTimeoutMs = timeoutMs > 0 ? timeoutMs : kDefaultTimeoutMs;
}

}  // namespace QM50
