/*
 * Keeps a semaphore as one atomic count in a record. Taking and releasing are compare-and-swap
 * loops, so the count stays within 0..maximum without a lock. A release stores the new count
 * before it signals, so a woken waiter finds something to take.
 */
#include "platform/sync/waitable.h"

#include "platform/error/last_error.h"

namespace platform::sync {
namespace {

struct HeapSemaphore final : RecordStorage {
  SemaphoreRecord record{};
};

}  // namespace

bool Semaphore::ValidCounts(LONG initialCount, LONG maximumCount) {
  return maximumCount >= 1 && initialCount >= 0 && initialCount <= maximumCount;
}

std::unique_ptr<Semaphore> Semaphore::CreateUnnamed(LONG initialCount, LONG maximumCount) {
  auto storage = std::make_unique<HeapSemaphore>();
  SemaphoreRecord& record = storage->record;
  InitSemaphoreRecord(record, initialCount, maximumCount);
  return std::make_unique<Semaphore>(record, false, std::move(storage));
}

Acquire Semaphore::TryAcquire() {
  std::int32_t count = record_.count.load();
  while (count > 0) {
    if (record_.count.compare_exchange_weak(count, count - 1)) return Acquire::Acquired;
  }
  return Acquire::NotSignalled;
}

bool Semaphore::Release(LONG releaseCount, LONG* previousCount) {
  if (releaseCount <= 0) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  std::int32_t count = record_.count.load();
  do {
    // Subtracting from the maximum, rather than adding to the count, cannot overflow. With maximum
    // 3 and count 2, a release of 2 is refused because 2 > 1.
    if (releaseCount > record_.maximum - count) {
      error::SetLastError(ERROR_TOO_MANY_POSTS);
      return false;
    }
  } while (!record_.count.compare_exchange_weak(count, count + releaseCount));
  if (previousCount != nullptr) *previousCount = count;
  Signal();
  return true;
}

}  // namespace platform::sync
