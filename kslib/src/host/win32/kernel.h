#pragma once

// Kernel objects of the host: mutexes, semaphores, threads, thread-local slots, the last-error
// code and sleeping. Handles are opaque; every wait goes through WaitForSingleObject, whose
// results keep their documented values.

#include <cstdint>
#include <string>

namespace host {

using DWORD = uint32_t;
using BOOL = int;
using HANDLE = void*;

constexpr BOOL TRUE = 1;
constexpr BOOL FALSE = 0;
constexpr DWORD INFINITE = 0xFFFFFFFFu;

constexpr DWORD WAIT_OBJECT_0 = 0x00000000u;
constexpr DWORD WAIT_ABANDONED = 0x00000080u;
constexpr DWORD WAIT_TIMEOUT = 0x00000102u;
constexpr DWORD WAIT_FAILED = 0xFFFFFFFFu;

constexpr DWORD STILL_ACTIVE = 259;

constexpr DWORD ERROR_SUCCESS = 0;
constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
constexpr DWORD ERROR_PATH_NOT_FOUND = 3;
constexpr DWORD ERROR_ACCESS_DENIED = 5;
constexpr DWORD ERROR_INVALID_HANDLE = 6;
constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
constexpr DWORD ERROR_NO_MORE_FILES = 18;
constexpr DWORD ERROR_INVALID_PARAMETER = 87;
constexpr DWORD ERROR_FILENAME_EXCED_RANGE = 206;
constexpr DWORD ERROR_ALREADY_EXISTS = 183;
constexpr DWORD ERROR_NOT_OWNER = 288;
constexpr DWORD ERROR_TOO_MANY_POSTS = 298;
constexpr DWORD ERROR_FILE_INVALID = 1006;

constexpr int THREAD_PRIORITY_IDLE = -15;
constexpr int THREAD_PRIORITY_LOWEST = -2;
constexpr int THREAD_PRIORITY_BELOW_NORMAL = -1;
constexpr int THREAD_PRIORITY_NORMAL = 0;
constexpr int THREAD_PRIORITY_ABOVE_NORMAL = 1;
constexpr int THREAD_PRIORITY_HIGHEST = 2;
constexpr int THREAD_PRIORITY_TIME_CRITICAL = 15;

constexpr DWORD TLS_OUT_OF_INDEXES = 0xFFFFFFFFu;

// The calling thread's last error code (one of the ERROR_ values above, or an errno value
// for failures that have no such name).
DWORD GetLastError();
void SetLastError(DWORD code);
// A one-line English text for an error code.
std::string FormatSystemMessage(DWORD code);

BOOL CloseHandle(HANDLE h);
// Mutex: WAIT_OBJECT_0 when taken, WAIT_ABANDONED when taken from a thread that ended while
// holding it, WAIT_TIMEOUT, or WAIT_FAILED. Semaphore: WAIT_OBJECT_0 takes one count. Thread:
// WAIT_OBJECT_0 once the thread has ended.
DWORD WaitForSingleObject(HANDLE h, DWORD milliseconds);

// A recursive mutex that the owning thread may take again; the name is kept for diagnostics
// only (objects are not shared between processes).
HANDLE CreateMutexA(bool initialOwner, const char* name);
BOOL ReleaseMutex(HANDLE h);

HANDLE CreateSemaphoreA(long initialCount, long maximumCount);
BOOL ReleaseSemaphore(HANDLE h, long releaseCount, long* previousCount);

using LPTHREAD_START_ROUTINE = DWORD (*)(void* parameter);
// Starts a thread running start(parameter); the handle stays valid after the thread ends and
// reports its exit code. threadId receives the thread's system id.
HANDLE CreateThread(LPTHREAD_START_ROUTINE start, void* parameter, DWORD* threadId);
// STILL_ACTIVE while the thread runs, then the value its start routine returned.
BOOL GetExitCodeThread(HANDLE h, DWORD* exitCode);
BOOL SetThreadPriority(HANDLE h, int priority);
int GetThreadPriority(HANDLE h);
DWORD GetCurrentThreadId();

DWORD TlsAlloc();
BOOL TlsFree(DWORD index);
BOOL TlsSetValue(DWORD index, void* value);
void* TlsGetValue(DWORD index);

void Sleep(DWORD milliseconds);

}  // namespace host
