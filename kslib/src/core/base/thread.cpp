/*
 * Runs a subclass's Run on its own system thread and stops it through a shared atomic flag. Start
 * creates the thread, waits on a semaphore until ThreadEntry has taken its number, then sets the
 * priority. Join raises the flag, polls the exit code until the thread has ended and lowers the
 * flag again. The thread handle outlives Join and is closed by the next Start or the destructor.
 */
#include "core/base/thread.h"

#include <memory>

#include "core/base/debuglog.h"
#include "core/base/str.h"
#include "core/base/threadnumber.h"
#include "host/win32/kernel.h"

namespace QM50 {

struct TThreadData {
  uint32_t threadId = 0;
  host::HANDLE handle = nullptr;
  // Shared with the running body, which keeps it alive while it runs.
  std::shared_ptr<std::atomic<bool>> stopFlag = std::make_shared<std::atomic<bool>>(false);
  // Released by a new thread once it has taken its SDK thread number.
  host::HANDLE numbered = host::CreateSemaphoreA(0, 1);
};

namespace {

// A null handle or a failed query counts as not running. ThreadEntry returns 0, so an ended thread
// does not read as STILL_ACTIVE.
bool IsRunning(host::HANDLE handle) {
  host::DWORD code = 0;
  return handle && host::GetExitCodeThread(handle, &code) && code == host::STILL_ACTIVE;
}

}  // namespace

TThread::TThread() : mData(new TThreadData) {}

TThread::~TThread() {
  if (IsRunning(mData->handle)) {
    // The subclass should have joined; its Run may already be using destroyed members.
    DebugLog(str::Format<>("TThread destroyed while its thread runs; stopping it"));
    mData->stopFlag->store(true);
    while (IsRunning(mData->handle)) host::Sleep(20);
  }
  if (mData->handle) host::CloseHandle(mData->handle);
  if (mData->numbered) host::CloseHandle(mData->numbered);
  delete mData;
}

void TThread::RequestStop() {
  if (mData) mData->stopFlag->store(true);
}

bool TThread::ShouldStop() const { return !mData || mData->stopFlag->load(); }

void TThread::Start(int32_t priority) {
  if (mData->handle) {
    host::CloseHandle(mData->handle);
    mData->handle = nullptr;
  }
  host::DWORD id = 0;
  mData->handle = host::CreateThread(&TThread::ThreadEntry, this, &id);
  if (!mData->handle) {
    DebugLog(str::Format("Could not start a thread: %s", host::FormatSystemMessage(host::GetLastError()).c_str()));
    return;
  }
  mData->threadId = id;
  // ThreadEntry releases this once per start, so the count is back at 0 for the next Start.
  host::WaitForSingleObject(mData->numbered, host::INFINITE);
  switch (priority) {
    case -2: host::SetThreadPriority(mData->handle, host::THREAD_PRIORITY_IDLE); break;
    case -1: host::SetThreadPriority(mData->handle, host::THREAD_PRIORITY_BELOW_NORMAL); break;
    case 1: host::SetThreadPriority(mData->handle, host::THREAD_PRIORITY_ABOVE_NORMAL); break;
    default: break;
  }
}

uint32_t TThread::ThreadEntry(void* param) {
  auto* self = static_cast<TThread*>(param);
  SetThreadNumber();
  std::shared_ptr<std::atomic<bool>> stopFlag = self->mData->stopFlag;
  host::ReleaseSemaphore(self->mData->numbered, 1, nullptr);
  self->Run(stopFlag.get());
  stopFlag.reset();
  return 0;
}

void TThread::Join() {
  if (!mData) return;
  RequestStop();
  if (mData->handle) {
    host::DWORD code = 0;
    do {
      // A failed query ends the wait as if the thread had exited.
      if (!host::GetExitCodeThread(mData->handle, &code)) code = 0;
      host::Sleep(20);
    } while (code == host::STILL_ACTIVE);
  }
  // Lowered only after the wait: earlier, the body could miss the request and keep Join polling.
  mData->stopFlag->store(false);
}

}  // namespace QM50
