/*
 * Provides mutexes, semaphores, threads, thread-local slots and a per-thread last error on top of
 * pthreads. Handles refer to reference-counted KernelObjects: WaitForSingleObject dispatches to
 * the object's own Wait, while calls meant for one kind check the type through As first.
 * CloseHandle drops one reference and the last one deletes the object. A thread holds a second
 * reference to its own object, so closing its handle does not disturb it while it runs. Failing
 * calls return a failure value and leave the reason in the last error.
 */
#include "host/win32/kernel.h"

#include <pthread.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <ctime>
#include <mutex>

#include "host/win32/kernelobject.h"

namespace host {

namespace {

thread_local DWORD tLastError = ERROR_SUCCESS;

DWORD CurrentTid() {
  // Cached for each thread, so the system call is made once per thread.
  thread_local const DWORD tid = static_cast<DWORD>(syscall(SYS_gettid));
  return tid;
}

// Gives an absolute time for pthread_mutex_clocklock. At 10.7 s, a wait of 1500 ms first gives 11
// s and 1200000000 ns, and the carry makes that 12 s and 200000000 ns; the nanoseconds must stay
// below one second.
timespec DeadlineAfter(DWORD milliseconds) {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  ts.tv_sec += milliseconds / 1000;
  ts.tv_nsec += static_cast<long>(milliseconds % 1000) * 1000000L;
  if (ts.tv_nsec >= 1000000000L) {
    ts.tv_sec += 1;
    ts.tv_nsec -= 1000000000L;
  }
  return ts;
}

// Recursive and robust: a thread that ends while holding it leaves it "abandoned", and the
// next waiter takes it with WAIT_ABANDONED.
class MutexObject final : public KernelObject {
 public:
  explicit MutexObject(const char* name) : mName(name ? name : "") {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
    mOk = pthread_mutex_init(&mMutex, &attr) == 0;
    pthread_mutexattr_destroy(&attr);
  }
  ~MutexObject() override {
    if (mOk) pthread_mutex_destroy(&mMutex);
  }
  bool ok() const { return mOk; }

  // The owner may wait again: the recursive lock succeeds at once and the depth rises, so each
  // successful wait needs its own Release.
  DWORD Wait(DWORD milliseconds) override {
    int rc;
    if (milliseconds == INFINITE) {
      rc = pthread_mutex_lock(&mMutex);
    } else if (milliseconds == 0) {
      rc = pthread_mutex_trylock(&mMutex);
    } else {
      const timespec deadline = DeadlineAfter(milliseconds);
      // The monotonic clock must match the one used in DeadlineAfter; changes to the wall clock
      // then do not stretch or shorten the wait.
      rc = pthread_mutex_clocklock(&mMutex, CLOCK_MONOTONIC, &deadline);
    }
    switch (rc) {
      case 0:
        Acquired(false);
        return WAIT_OBJECT_0;
      case EOWNERDEAD:
        // Unlocking a robust mutex without this call would make it permanently unusable for every
        // later waiter.
        pthread_mutex_consistent(&mMutex);
        Acquired(true);
        return WAIT_ABANDONED;
      case EBUSY:
      case ETIMEDOUT:
        return WAIT_TIMEOUT;
      default:
        SetLastError(static_cast<DWORD>(rc));
        return WAIT_FAILED;
    }
  }

  // Only the owner may release; others get ERROR_NOT_OWNER and change nothing.
  BOOL Release() {
    // Relaxed order is enough: a thread can find its own id here only if it stored it itself. The
    // depth is read only after that match, because other threads may not touch it.
    if (mOwner.load(std::memory_order_relaxed) != CurrentTid() || mDepth == 0) {
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    // Kept so that a refused unlock can restore the state.
    const int depth = mDepth;
    // The owner is cleared before the unlock; afterwards the next holder may already have stored
    // its id, which a late store would wipe out.
    if (--mDepth == 0) mOwner.store(0, std::memory_order_relaxed);
    if (pthread_mutex_unlock(&mMutex) != 0) {  // a dead owner's id reused by this thread
      mDepth = depth;
      mOwner.store(CurrentTid(), std::memory_order_relaxed);
      SetLastError(ERROR_NOT_OWNER);
      return FALSE;
    }
    return TRUE;
  }

 private:
  void Acquired(bool abandoned) {
    // An abandoned mutex comes with the dead owner's recursion count reset to one.
    mDepth = abandoned ? 1 : mDepth + 1;
    mOwner.store(CurrentTid(), std::memory_order_relaxed);
  }

  pthread_mutex_t mMutex{};
  std::atomic<DWORD> mOwner{0};  // system id of the holding thread, 0 when free
  int mDepth = 0;                // levels held by the owner; touched only while holding
  std::string mName;
  bool mOk = false;
};

// The count stays between 0 and the maximum: Wait takes one unit and Release adds units, both
// under mMutex.
class SemaphoreObject final : public KernelObject {
 public:
  SemaphoreObject(long initial, long maximum) : mCount(initial), mMaximum(maximum) {}

  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(mMutex);
    auto ready = [this] { return mCount > 0; };
    if (milliseconds == INFINITE) {
      mCond.wait(lock, ready);
    } else if (!mCond.wait_for(lock, std::chrono::milliseconds(milliseconds), ready)) {
      return WAIT_TIMEOUT;
    }
    --mCount;
    return WAIT_OBJECT_0;
  }

  BOOL Release(long n, long* previous) {
    std::lock_guard<std::mutex> lock(mMutex);
    // Comparing with the remaining room avoids overflow in the sum. With a count of 3 and a
    // maximum of 5, releasing 2 succeeds; releasing 3 fails and changes nothing.
    if (n <= 0 || n > mMaximum - mCount) {
      SetLastError(n <= 0 ? ERROR_INVALID_PARAMETER : ERROR_TOO_MANY_POSTS);
      return FALSE;
    }
    if (previous) *previous = mCount;
    mCount += n;
    // One unit can satisfy one waiter only; several units wake all waiters, and those that find
    // the count at zero sleep again.
    if (n == 1) {
      mCond.notify_one();
    } else {
      mCond.notify_all();
    }
    return TRUE;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCond;
  long mCount;
  long mMaximum;
};

// A lower nice value means more processor time, so the signs are reversed. The two extremes are
// matched as ranges, the levels between them exactly, and other values count as normal.
int NiceFor(int priority) {
  if (priority <= THREAD_PRIORITY_IDLE) return 19;
  if (priority >= THREAD_PRIORITY_TIME_CRITICAL) return -20;
  switch (priority) {
    case THREAD_PRIORITY_LOWEST: return 10;
    case THREAD_PRIORITY_BELOW_NORMAL: return 5;
    case THREAD_PRIORITY_ABOVE_NORMAL: return -5;
    case THREAD_PRIORITY_HIGHEST: return -10;
    default: return 0;
  }
}

// Its state moves from created to started to finished and never back. One condition variable
// announces both steps, under mMutex.
class ThreadObject final : public KernelObject {
 public:
  ThreadObject(LPTHREAD_START_ROUTINE start, void* parameter) : mStart(start), mParameter(parameter) {}

  DWORD Wait(DWORD milliseconds) override {
    std::unique_lock<std::mutex> lock(mMutex);
    auto done = [this] { return mFinished; };
    if (milliseconds == INFINITE) {
      // Waiting does not consume the finished state, so any number of waits on an ended thread
      // succeed.
      mCond.wait(lock, done);
    } else if (!mCond.wait_for(lock, std::chrono::milliseconds(milliseconds), done)) {
      return WAIT_TIMEOUT;
    }
    return WAIT_OBJECT_0;
  }

  static void* Trampoline(void* arg) {
    auto* self = static_cast<ThreadObject*>(arg);
    {
      std::lock_guard<std::mutex> lock(self->mMutex);
      self->mTid = CurrentTid();
      self->mStarted = true;
    }
    // Threads waiting for the start and for the end share this condition, so all are woken and
    // test their own predicate.
    self->mCond.notify_all();
    const DWORD code = self->mStart(self->mParameter);
    {
      std::lock_guard<std::mutex> lock(self->mMutex);
      self->mExitCode = code;
      self->mFinished = true;
    }
    self->mCond.notify_all();
    // This gives up the running thread's reference. If the handle is already closed, the object is
    // deleted here, so self must not be used afterwards.
    self->Unref();
    return nullptr;
  }

  DWORD WaitStarted() {
    std::unique_lock<std::mutex> lock(mMutex);
    mCond.wait(lock, [this] { return mStarted; });
    return mTid;
  }

  DWORD ExitCode() {
    std::lock_guard<std::mutex> lock(mMutex);
    // A start routine that itself returns STILL_ACTIVE cannot be told from one still running;
    // waiting on the handle can tell them apart.
    return mFinished ? mExitCode : STILL_ACTIVE;
  }

  BOOL SetPriority(int priority) {
    std::lock_guard<std::mutex> lock(mMutex);
    // The system may reuse the id of an ended thread, so a finished one only has the value
    // recorded. Holding mMutex keeps the thread from finishing during the call.
    if (!mFinished) {
      const int base = getpriority(PRIO_PROCESS, 0);
      int nice = base + NiceFor(priority);
      // Keeps the sum within the valid nice range: 15 plus 10 would be 25 and becomes 19.
      nice = nice < -20 ? -20 : (nice > 19 ? 19 : nice);
      if (setpriority(PRIO_PROCESS, static_cast<id_t>(mTid), nice) != 0) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
      }
    }
    mPriority = priority;
    return TRUE;
  }

  int Priority() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mPriority;
  }

 private:
  LPTHREAD_START_ROUTINE mStart;
  void* mParameter;
  std::mutex mMutex;
  std::condition_variable mCond;
  bool mStarted = false;
  bool mFinished = false;
  DWORD mTid = 0;
  DWORD mExitCode = STILL_ACTIVE;
  int mPriority = THREAD_PRIORITY_NORMAL;
};

template <typename T>
T* As(HANDLE h) {
  auto* object = dynamic_cast<T*>(ObjectOf(h));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

}  // namespace

KernelObject::~KernelObject() = default;

void KernelObject::Unref() {
  // The acquire-release order makes other threads' writes before their own Unref visible to the
  // one that deletes.
  if (mRefs.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

DWORD GetLastError() { return tLastError; }
void SetLastError(DWORD code) { tLastError = code; }

std::string FormatSystemMessage(DWORD code) {
  switch (code) {
    case ERROR_SUCCESS: return "The operation completed successfully.";
    case ERROR_FILE_NOT_FOUND: return "The system cannot find the file specified.";
    case ERROR_PATH_NOT_FOUND: return "The system cannot find the path specified.";
    case ERROR_ACCESS_DENIED: return "Access is denied.";
    case ERROR_INVALID_HANDLE: return "The handle is invalid.";
    case ERROR_NOT_ENOUGH_MEMORY: return "Not enough memory resources are available to process this command.";
    case ERROR_NO_MORE_FILES: return "There are no more files.";
    case ERROR_INVALID_PARAMETER: return "The parameter is incorrect.";
    case ERROR_FILENAME_EXCED_RANGE: return "The filename or extension is too long.";
    case ERROR_ALREADY_EXISTS: return "Cannot create a file when that file already exists.";
    case ERROR_NOT_OWNER: return "Attempt to release mutex not owned by caller.";
    case ERROR_TOO_MANY_POSTS: return "Too many posts were made to a semaphore.";
    case ERROR_FILE_INVALID: return "The volume for a file has been externally altered so that the opened file is no longer valid.";
    default: {
      char buffer[256];
      // The GNU form may return a fixed string and leave the buffer untouched, so the returned
      // pointer is the one to use.
      const char* text = strerror_r(static_cast<int>(code), buffer, sizeof buffer);
      return text ? text : "Unknown error.";
    }
  }
}

BOOL CloseHandle(HANDLE h) {
  KernelObject* object = ObjectOf(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return FALSE;
  }
  object->Unref();
  return TRUE;
}

DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds) {
  KernelObject* object = ObjectOf(h);
  if (!object) {
    SetLastError(ERROR_INVALID_HANDLE);
    return WAIT_FAILED;
  }
  return object->Wait(milliseconds);
}

HANDLE CreateMutexA(bool initialOwner, const char* name) {
  auto* m = new MutexObject(name);
  if (!m->ok()) {
    delete m;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Nobody else has the handle yet, so this wait cannot block.
  if (initialOwner) m->Wait(INFINITE);
  return static_cast<KernelObject*>(m);
}

BOOL ReleaseMutex(HANDLE h) {
  auto* m = As<MutexObject>(h);
  return m ? m->Release() : FALSE;
}

HANDLE CreateSemaphoreA(long initialCount, long maximumCount) {
  if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return static_cast<KernelObject*>(new SemaphoreObject(initialCount, maximumCount));
}

BOOL ReleaseSemaphore(HANDLE h, long releaseCount, long* previousCount) {
  auto* s = As<SemaphoreObject>(h);
  return s ? s->Release(releaseCount, previousCount) : FALSE;
}

HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* parameter, DWORD* threadId) {
  if (!start) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  auto* t = new ThreadObject(start, parameter);
  t->Ref();  // one reference for the handle, one for the running thread
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  // Nobody joins the thread; waiting goes through the object's condition variable, and the system
  // reclaims a detached thread by itself.
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, &ThreadObject::Trampoline, t);
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    // No thread started, so neither of the two references has a holder and the object is deleted
    // directly.
    delete t;
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return nullptr;
  }
  // Blocks until the new thread has published its id, which SetPriority relies on for as long as
  // the thread runs.
  const DWORD tid = t->WaitStarted();
  if (threadId) *threadId = tid;
  return static_cast<KernelObject*>(t);
}

BOOL GetExitCodeThread(HANDLE h, DWORD* exitCode) {
  auto* t = As<ThreadObject>(h);
  if (!t || !exitCode) return FALSE;
  *exitCode = t->ExitCode();
  return TRUE;
}

BOOL SetThreadPriority(HANDLE h, int priority) {
  auto* t = As<ThreadObject>(h);
  return t ? t->SetPriority(priority) : FALSE;
}

int GetThreadPriority(HANDLE h) {
  auto* t = As<ThreadObject>(h);
  return t ? t->Priority() : INT_MAX;
}

DWORD GetCurrentThreadId() { return CurrentTid(); }

DWORD TlsAlloc() {
  pthread_key_t key;
  // Without a destructor, values still stored when a thread ends are not freed; their owner has to
  // do that.
  if (pthread_key_create(&key, nullptr) != 0) {
    SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return TLS_OUT_OF_INDEXES;
  }
  return static_cast<DWORD>(key);
}

BOOL TlsFree(DWORD index) {
  if (pthread_key_delete(static_cast<pthread_key_t>(index)) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

BOOL TlsSetValue(DWORD index, void* value) {
  if (pthread_setspecific(static_cast<pthread_key_t>(index), value) != 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return FALSE;
  }
  return TRUE;
}

void* TlsGetValue(DWORD index) {
  // Null can be a stored value or an unset slot, so the last error is cleared to keep an older
  // failure from being read into it.
  SetLastError(ERROR_SUCCESS);
  return pthread_getspecific(static_cast<pthread_key_t>(index));
}

void Sleep(DWORD milliseconds) {
  timespec ts{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  // An interrupting signal makes nanosleep store the remaining time in ts, so the loop sleeps only
  // the rest and does not start over.
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

}  // namespace host
