/*
 * Wraps a host semaphore behind a private data struct: Release adds one count, Acquire takes one
 * or blocks until another thread supplies it.
 */
#include "core/base/kssemaphore.h"

#include "core/base/debuglog.h"
#include "core/base/str.h"
#include "host/win32/kernel.h"

namespace QM50 {

struct TKsSemaphoreData {
  host::HANDLE handle = nullptr;
};

TKsSemaphore::TKsSemaphore() : mData(new TKsSemaphoreData) {
  mData->handle = host::CreateSemaphoreA(0, 10000000);
}

TKsSemaphore::~TKsSemaphore() {
  if (mData->handle) host::CloseHandle(mData->handle);
  delete mData;
}

void TKsSemaphore::Release() { host::ReleaseSemaphore(mData->handle, 1, nullptr); }

void TKsSemaphore::Acquire() {
  if (host::WaitForSingleObject(mData->handle, host::INFINITE) == host::WAIT_FAILED) {
    // The error code is read first, before formatting or logging makes calls that could overwrite
    // it.
    const host::DWORD error = host::GetLastError();
    DebugLog(str::Format("Acquire error # %d: %s", static_cast<int>(error),
                         host::FormatSystemMessage(error).c_str()));
  }
}

}  // namespace QM50
