// Named kernel objects and named shared memory, shared between processes.
//
// Names follow Windows: "Local\name", "Global\name" or a plain "name" (the same as Local\).
// Local names are private to the user; Global names are seen by every process of the machine
// that may open them. KORVO_IPC_NS, when set, separates otherwise equal names, so parallel test
// runs never meet. Mutexes, events, semaphores and mappings share one namespace: a name taken
// by an object of another kind gives null and last error 6 (ERROR_INVALID_HANDLE).
//
// An object lives while a handle (or, for a mapping, a view) is open on it in some process;
// when the last one closes, or its process dies, the name is free again and no stale state is
// left. A process that dies holding a named mutex leaves it abandoned: the next wait returns
// WAIT_ABANDONED and owns it.
//
// The mutex, event and semaphore handles are waited on, set and released with platform/sync.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform::ipc {

// The Create calls open the object when it exists and then set last error 183
// (ERROR_ALREADY_EXISTS), else 0; arguments describing a new object are ignored then.
// Failure: null with the last error (5 access denied, 6 other kind, 123 bad name).
HANDLE CreateMutex(bool initialOwner, std::string_view name);
HANDLE CreateEvent(bool manualReset, bool initialState, std::string_view name);
HANDLE CreateSemaphore(LONG initialCount, LONG maximumCount, std::string_view name);

// The Open calls give null and last error 2 (ERROR_FILE_NOT_FOUND) when no such object exists.
HANDLE OpenMutex(std::string_view name);
HANDLE OpenEvent(std::string_view name);
HANDLE OpenSemaphore(std::string_view name);

// Zero-filled shared memory of `size` bytes (an existing mapping keeps its own size).
HANDLE CreateFileMapping(std::uint64_t size, std::string_view name);
HANDLE OpenFileMapping(std::string_view name);
std::uint64_t GetMappingSize(HANDLE mapping);

// Why a named object could not be made or opened, for a program to tell its user (never "another
// instance runs"): the object folder's problem when it has one, else the text of `lastError`
// and its number ("The handle is invalid. (error 6)").
std::string NamedObjectFailure(DWORD lastError);

// A read-write view of the whole mapping; it keeps the mapping alive until unmapped, also
// after the mapping handle was closed. Null with the last error on failure.
void* MapViewOfFile(HANDLE mapping);
bool UnmapViewOfFile(const void* view);

}  // namespace platform::ipc
