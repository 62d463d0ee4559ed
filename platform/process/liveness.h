// Whether another process still runs, as processes that share records ask it of each other's
// holders. A process that was killed but whose parent has not collected its exit status yet (a
// zombie) has ended: its threads, descriptors and memory are gone and it will never act again.
#pragma once

#include <sys/types.h>

#include <cstdint>

namespace platform::process {

// The start time of the process (clock ticks after boot), which tells it from a later process
// that got the same id; 0 when no process has the id.
std::uint64_t ProcessStartTime(pid_t pid);

// The process that started it (0 when no process has the id; a process whose starter ended has a
// new parent, the one that collects its exit status).
pid_t ParentProcess(pid_t pid);

// True once the process is held still by a stop signal, or has ended (or no process has the id).
bool IsProcessStoppedOrEnded(pid_t pid);

// True while the process runs: it exists, has not ended (a zombie or a dying process counts as
// ended), and, when `startTime` is not 0, is the process that started at that time.
bool IsProcessAlive(pid_t pid, std::uint64_t startTime);

}  // namespace platform::process
