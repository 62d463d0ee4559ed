/*
 * Sleeps for a span of milliseconds and reads the monotonic clock as a millisecond count.
 */
#include <cerrno>
#include <ctime>

#include "platform/sync/deadline.h"
#include "platform/sync/wait.h"

namespace platform::sync {

void Sleep(DWORD milliseconds) {
  timespec left{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1'000'000};
  // A signal ends nanosleep early with EINTR and leaves the unslept time in left, so the loop
  // sleeps only the rest.
  while (nanosleep(&left, &left) != 0 && errno == EINTR) {
  }
}

std::uint64_t GetTickCount64() {
  const timespec now = MonotonicNow();
  return static_cast<std::uint64_t>(now.tv_sec) * 1000u + static_cast<std::uint64_t>(now.tv_nsec) / 1'000'000u;
}

// Wraps after 49.7 days, as callers written for it expect.
DWORD GetTickCount() { return static_cast<DWORD>(GetTickCount64()); }

}  // namespace platform::sync
