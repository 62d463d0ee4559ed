/*
 * Puts a thread to sleep on one or several 32-bit words and wakes the sleepers of a word. Sleep
 * picks the system call by the number of words, and both paths report through SleepResult. Woken
 * does not promise that anything changed, so callers check their state again.
 */
#include "platform/sync/futex.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <vector>

namespace platform::sync::futex {
namespace {

// Kept here so the code also builds against kernel headers that predate futex_waitv.
constexpr long kFutexWaitvSyscall = 449;
constexpr std::uint32_t kFutexSize32 = 2;
constexpr std::uint32_t kFutexPrivate = 128;

std::uint32_t* Address(std::atomic<std::uint32_t>* word) {
  // The kernel reads the atomic as a plain 32-bit word, so it must have that size and hide no
  // lock.
  static_assert(sizeof(std::atomic<std::uint32_t>) == sizeof(std::uint32_t));
  static_assert(std::atomic<std::uint32_t>::is_always_lock_free);
  return reinterpret_cast<std::uint32_t*>(word);
}

SleepResult FromErrno(int error) {
  if (error == ETIMEDOUT) return SleepResult::TimedOut;
  if (error == ENOSYS) return SleepResult::Unsupported;
  return SleepResult::Woken;  // EAGAIN (word changed) and EINTR: the caller re-checks
}

SleepResult SleepOnOne(const Watch& watch, const Deadline& deadline) {
  // FUTEX_WAIT_BITSET takes an absolute CLOCK_MONOTONIC time-out, unlike FUTEX_WAIT.
  const int op = FUTEX_WAIT_BITSET | (watch.processShared ? 0 : FUTEX_PRIVATE_FLAG);
  // A null time-out, which a never-ending deadline gives, waits without limit.
  const long rc = syscall(SYS_futex, Address(watch.word), op, watch.expected,
                          deadline.AbsoluteMonotonic(), nullptr, FUTEX_BITSET_MATCH_ANY);
  return rc == 0 ? SleepResult::Woken : FromErrno(errno);
}

SleepResult SleepOnMany(std::span<const Watch> watches, const Deadline& deadline) {
  std::vector<futex_waitv> waiters(watches.size());
  for (std::size_t i = 0; i < watches.size(); ++i) {
    waiters[i].val = watches[i].expected;
    waiters[i].uaddr = reinterpret_cast<std::uintptr_t>(Address(watches[i].word));
    waiters[i].flags = kFutexSize32 | (watches[i].processShared ? 0 : kFutexPrivate);
    waiters[i].__reserved = 0;
  }
  const long rc = syscall(kFutexWaitvSyscall, waiters.data(), waiters.size(), 0,
                          deadline.AbsoluteMonotonic(), CLOCK_MONOTONIC);
  // futex_waitv returns the index of a woken word, so results above 0 are wake-ups too.
  return rc >= 0 ? SleepResult::Woken : FromErrno(errno);
}

}  // namespace

SleepResult Sleep(std::span<const Watch> watches, const Deadline& deadline) {
  // A single word takes the older call, so it works on kernels without futex_waitv.
  if (watches.size() == 1) return SleepOnOne(watches.front(), deadline);
  return SleepOnMany(watches, deadline);
}

void WakeAll(std::atomic<std::uint32_t>& word, bool processShared) {
  // The private flag must match the one the sleepers used, or the kernel looks for them under a
  // different key and wakes nobody.
  const int op = FUTEX_WAKE | (processShared ? 0 : FUTEX_PRIVATE_FLAG);
  syscall(SYS_futex, Address(&word), op, INT_MAX, nullptr, nullptr, 0);
}

}  // namespace platform::sync::futex
