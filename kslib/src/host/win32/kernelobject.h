#pragma once

// Base of every object behind a host handle (internal to the host layer).

#include <atomic>
#include <cstdint>

#include "host/win32/kernel.h"

namespace host {

class KernelObject {
 public:
  virtual ~KernelObject();
  virtual DWORD Wait(DWORD milliseconds) {
    (void)milliseconds;
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  void Ref() { mRefs.fetch_add(1, std::memory_order_relaxed); }
  void Unref();

 private:
  std::atomic<int32_t> mRefs{1};
};

// The object behind a handle; null for the null handle and for INVALID_HANDLE_VALUE.
inline KernelObject* ObjectOf(HANDLE h) {
  if (!h || h == reinterpret_cast<HANDLE>(~uintptr_t{0})) return nullptr;
  return static_cast<KernelObject*>(h);
}

}  // namespace host
