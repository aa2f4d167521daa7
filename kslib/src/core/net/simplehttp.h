#pragma once

#include <cstdint>

#include "core/base/str.h"

namespace QM50 {

struct TSimpleHttpRequest;

// The SDK's small HTTP client: one GET or form POST at a time, run on a thread of its own and
// polled from the main thread.
//
//   Init(url, post, outputPath); AddParam(...)...; Start(1);
//   while (GetState() == 0) { ...next frame... }
//   if (GetState() == 1) reply = GetResponse();
//
// A request fails (state 2) when it cannot connect, the server's certificate or host name does
// not verify, the status is outside 2xx, the reply is larger than the size cap, or it takes
// longer than the time-out. A reply for an output file is written only once it is complete.
// Starting a new request or destroying the client stops the current one and waits for its
// thread, which ends within one pass of its transfer loop.
class TSimpleHttp {
 public:
  TSimpleHttp();
  virtual ~TSimpleHttp();
  TSimpleHttp(const TSimpleHttp&) = delete;
  TSimpleHttp& operator=(const TSimpleHttp&) = delete;

  // Describes a new request; stops the current one. outputPath (an SDK file name) receives the
  // reply; empty keeps it in memory.
  void Init(const str& url, bool post, const str& outputPath = str());
  // POST: appends name=value to the form body; GET: to the URL's query. The value is
  // percent-encoded, the name is not.
  void AddParam(const str& name, const str& value);
  void AddIntParam(const str& name, int value);
  // Space and " # $ % & + , / : ; < = > ? @ [ \ ] ^ ` { | }, and the control characters, become
  // "%" and two upper-case hexadecimal digits; every other byte (UTF-8 sequences included) is
  // kept. A space never becomes "+".
  static str UrlEncode(const str& value);

  // Starts the request on its own thread. flags bit 0: do not cache the reply.
  void Start(int flags);
  // 0 running, 1 complete, 2 failed (also when nothing was started), 3 output file not opened.
  int GetState() const;
  // The reply (NUL-terminated) when the state is 1 and it was kept in memory; else null. Valid
  // until the next Init, Start or the client's destruction.
  const char* GetResponse() const;

  // The reply size cap in bytes and the time-out of a whole request in milliseconds, for
  // requests started afterwards; values below 1 restore the defaults (16 MiB, 60 s).
  static void SetLimits(int32_t maxReplyBytes, int32_t timeoutMs);

 private:
  // Stops the current request, waits for its thread and frees its record.
  void Release();
  static void RequestThread(TSimpleHttpRequest* request);

  str mUrl;
  str mOutputPath;
  str mFormBody;
  bool mNoParamYet = true;
  bool mPost = false;
  TSimpleHttpRequest* mRequest = nullptr;
};

}  // namespace QM50
