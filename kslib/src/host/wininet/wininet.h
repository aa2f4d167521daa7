#pragma once

// Internet API of the host on libcurl: an Internet handle (agent name, time-outs), connections
// to a host and port, HTTP requests on them, and direct URL opening; replies are read in chunks.
//
// Differences from a blocking client that callers must know:
// - HttpSendRequestW and InternetOpenUrlW start the transfer and return at once. A failure to
//   connect, a refused certificate or a time-out is reported by the next
//   InternetQueryDataAvailable (FALSE, GetLastError one of the ERROR_INTERNET_ codes below).
// - InternetQueryDataAvailable waits at most a short slice (kQuerySliceMs). When nothing has
//   arrived yet it returns FALSE with ERROR_IO_PENDING; the caller asks again later. It
//   returns TRUE with 0 bytes only at the end of a successful reply.
// - Server certificates and host names are always verified against the system's authorities.
// - Only the http and https schemes are accepted; a secure request follows redirects to https
//   only.
// - Closing a handle from another thread cancels what runs on it; a call in progress on the
//   closed handle returns FALSE with ERROR_INTERNET_OPERATION_CANCELLED.
// Handles are numbers that are never reused, so a stale handle is reported as
// ERROR_INVALID_HANDLE rather than reaching another request. Errors are per thread.

#include <cstdint>

#include "host/win32/kernel.h"

namespace host {

using HINTERNET = void*;
using INTERNET_PORT = uint16_t;
using DWORD_PTR = uintptr_t;

constexpr DWORD ERROR_IO_PENDING = 997;
constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
constexpr DWORD ERROR_INTERNET_OUT_OF_HANDLES = 12001;
constexpr DWORD ERROR_INTERNET_TIMEOUT = 12002;
constexpr DWORD ERROR_INTERNET_INTERNAL_ERROR = 12004;
constexpr DWORD ERROR_INTERNET_INVALID_URL = 12005;
constexpr DWORD ERROR_INTERNET_UNRECOGNIZED_SCHEME = 12006;
constexpr DWORD ERROR_INTERNET_NAME_NOT_RESOLVED = 12007;
constexpr DWORD ERROR_INTERNET_INVALID_OPTION = 12009;
constexpr DWORD ERROR_INTERNET_OPERATION_CANCELLED = 12017;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_TYPE = 12018;
constexpr DWORD ERROR_INTERNET_INCORRECT_HANDLE_STATE = 12019;
constexpr DWORD ERROR_INTERNET_CANNOT_CONNECT = 12029;
constexpr DWORD ERROR_INTERNET_CONNECTION_ABORTED = 12030;
constexpr DWORD ERROR_INTERNET_CONNECTION_RESET = 12031;
constexpr DWORD ERROR_INTERNET_SEC_CERT_CN_INVALID = 12038;
constexpr DWORD ERROR_INTERNET_INVALID_CA = 12045;
constexpr DWORD ERROR_INTERNET_SEC_CERT_ERRORS = 12055;
constexpr DWORD ERROR_HTTP_INVALID_SERVER_RESPONSE = 12152;
constexpr DWORD ERROR_HTTP_REDIRECT_FAILED = 12156;

constexpr DWORD INTERNET_OPEN_TYPE_PRECONFIG = 0;
constexpr DWORD INTERNET_SERVICE_HTTP = 3;
constexpr INTERNET_PORT INTERNET_INVALID_PORT_NUMBER = 0;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTP_PORT = 80;
constexpr INTERNET_PORT INTERNET_DEFAULT_HTTPS_PORT = 443;

constexpr DWORD INTERNET_FLAG_NO_CACHE_WRITE = 0x04000000;
constexpr DWORD INTERNET_FLAG_SECURE = 0x00800000;
constexpr DWORD INTERNET_FLAG_PRAGMA_NOCACHE = 0x00000100;

constexpr DWORD HTTP_ADDREQ_FLAG_ADD = 0x20000000;
constexpr DWORD HTTP_QUERY_CONTENT_LENGTH = 5;
constexpr DWORD HTTP_QUERY_STATUS_CODE = 19;
constexpr DWORD HTTP_QUERY_FLAG_NUMBER = 0x20000000;

constexpr DWORD INTERNET_OPTION_CONNECT_TIMEOUT = 2;
constexpr DWORD INTERNET_OPTION_RECEIVE_TIMEOUT = 6;

constexpr int INTERNET_SCHEME_UNKNOWN = -1;
constexpr int INTERNET_SCHEME_HTTP = 1;
constexpr int INTERNET_SCHEME_HTTPS = 2;

// The longest InternetQueryDataAvailable waits for data before answering ERROR_IO_PENDING.
constexpr DWORD kQuerySliceMs = 20;

// What InternetCrackUrlW fills: the caller gives the host and path buffers with their sizes in
// characters; on return the lengths hold the characters written (without the terminator).
// The path includes the query part.
struct URL_COMPONENTSW {
  DWORD dwStructSize;
  int nScheme;
  char16_t* lpszHostName;
  DWORD dwHostNameLength;
  INTERNET_PORT nPort;  // the URL's port, else the scheme's default
  char16_t* lpszUrlPath;
  DWORD dwUrlPathLength;
};

HINTERNET InternetOpenW(const char16_t* agent, DWORD accessType, const char16_t* proxy,
                        const char16_t* proxyBypass, DWORD flags);
BOOL InternetCrackUrlW(const char16_t* url, DWORD urlLength, DWORD flags, URL_COMPONENTSW* parts);
HINTERNET InternetConnectW(HINTERNET internet, const char16_t* server, INTERNET_PORT port,
                           const char16_t* userName, const char16_t* password, DWORD service,
                           DWORD flags, DWORD_PTR context);
HINTERNET HttpOpenRequestW(HINTERNET connect, const char16_t* verb, const char16_t* objectName,
                           const char16_t* version, const char16_t* referrer,
                           const char16_t** acceptTypes, DWORD flags, DWORD_PTR context);
// One or more "Name: value" lines separated by CR LF; length in characters, or -1 (as DWORD)
// for a zero-terminated text.
BOOL HttpAddRequestHeadersW(HINTERNET request, const char16_t* headers, DWORD headersLength,
                            DWORD modifiers);
BOOL HttpSendRequestW(HINTERNET request, const char16_t* headers, DWORD headersLength,
                      const void* optional, DWORD optionalLength);
HINTERNET InternetOpenUrlW(HINTERNET internet, const char16_t* url, const char16_t* headers,
                           DWORD headersLength, DWORD flags, DWORD_PTR context);
// HTTP_QUERY_STATUS_CODE or HTTP_QUERY_CONTENT_LENGTH with HTTP_QUERY_FLAG_NUMBER into a DWORD;
// known once InternetQueryDataAvailable has succeeded.
BOOL HttpQueryInfoW(HINTERNET request, DWORD infoLevel, void* buffer, DWORD* bufferLength,
                    DWORD* index);
BOOL InternetQueryDataAvailable(HINTERNET file, DWORD* bytesAvailable, DWORD flags,
                                DWORD_PTR context);
BOOL InternetReadFile(HINTERNET file, void* buffer, DWORD bytesToRead, DWORD* bytesRead);
// Time-outs in milliseconds (a DWORD): on an Internet or connection handle they apply to the
// requests opened afterwards, on a request to its own transfer if set before it starts.
BOOL InternetSetOptionW(HINTERNET handle, DWORD option, const void* buffer, DWORD bufferLength);
BOOL InternetCloseHandle(HINTERNET handle);
// The text of the calling thread's last Internet error, empty when there is none. error
// receives the error code; length is the buffer size in characters, then the text length.
BOOL InternetGetLastResponseInfoW(DWORD* error, char16_t* buffer, DWORD* length);

}  // namespace host
