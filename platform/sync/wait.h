// Events, mutexes, semaphores, threads and the waits on them, with Win32 results.
//
// Every waitable object keeps its state in a small record that lives either in this process
// (the objects made here) or in a named shared mapping (the objects of platform/ipc); the same
// calls below work on both. A wait sleeps on a futex, so a set, release or thread end wakes
// the waiter at once, and several objects are waited for with one futex_waitv call.
#pragma once

#include <cstdint>

#include "platform/kernel_object.h"
#include "platform/types.h"

inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_ABANDONED = 0x00000080;
inline constexpr DWORD WAIT_ABANDONED_0 = 0x00000080;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;
inline constexpr DWORD MAXIMUM_WAIT_OBJECTS = 64;
inline constexpr DWORD STILL_ACTIVE = 259;

namespace platform::sync {

// An unnamed event. Manual-reset events stay signalled until reset and release every waiter;
// auto-reset events release one waiter and reset themselves.
HANDLE CreateEvent(bool manualReset, bool initialState);
bool SetEvent(HANDLE event);
bool ResetEvent(HANDLE event);

// An unnamed recursive mutex. The owning thread may take it again and releases it as often.
// When its owner (a thread, or for a named mutex a whole process) ends without releasing it,
// the next wait takes it and returns WAIT_ABANDONED.
HANDLE CreateMutex(bool initialOwner);
// False with last error 288 (ERROR_NOT_OWNER) when the calling thread does not own it.
bool ReleaseMutex(HANDLE mutex);

// An unnamed counting semaphore. Initial count 0..maximum, maximum >= 1, else null and 87.
HANDLE CreateSemaphore(LONG initialCount, LONG maximumCount);
// False with 298 (ERROR_TOO_MANY_POSTS) when the count would pass the maximum; nothing changes then.
bool ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount);

// WAIT_OBJECT_0, WAIT_ABANDONED (mutex), WAIT_TIMEOUT, or WAIT_FAILED with the last error set
// (6 for a null handle or one that cannot be waited on).
DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds);

// Waits until any one of 1..MAXIMUM_WAIT_OBJECTS objects is signalled and takes it. When several
// are signalled the lowest index wins, as on Windows: WAIT_OBJECT_0 + index, or
// WAIT_ABANDONED_0 + index for an abandoned mutex. waitAll = true is not offered: WAIT_FAILED with
// last error 50. A count of 0 or above the maximum: WAIT_FAILED with 87.
DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, bool waitAll, DWORD milliseconds);

// A thread that runs start(parameter) at once. Its handle is signalled when it ends; the
// handle may be closed before or after that without affecting the thread.
using ThreadStart = DWORD (*)(void* parameter);
HANDLE CreateThread(ThreadStart start, void* parameter, DWORD* threadId);
// STILL_ACTIVE while the thread runs, then the value its start routine returned.
bool GetExitCodeThread(HANDLE thread, DWORD* exitCode);
DWORD GetCurrentThreadId();

void Sleep(DWORD milliseconds);
// Milliseconds of a monotonic clock.
DWORD GetTickCount();
std::uint64_t GetTickCount64();

}  // namespace platform::sync
