#include "platform/sync/waitable.h"

#include <cerrno>
#include <chrono>

#include "platform/error/last_error.h"

namespace platform::sync {
namespace {

using namespace std::chrono_literals;

constexpr auto kSpinSpan = 5us;
constexpr unsigned kTriesPerClockRead = 8;

// Tells the core that this is a wait loop, so the owner's hyperthread runs on.
inline void PauseCpu() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

struct HeapMutex final : RecordStorage {
  MutexRecord record{};
  ~HeapMutex() override { pthread_mutex_destroy(&record.mutex); }
};

}  // namespace

std::unique_ptr<Mutex> Mutex::CreateUnnamed() {
  auto storage = std::make_unique<HeapMutex>();
  MutexRecord& record = storage->record;
  if (!InitMutexRecord(record, false)) {
    error::SetLastErrorFromErrno();
    return nullptr;
  }
  return std::make_unique<Mutex>(record, false, std::move(storage));
}

Mutex::~Mutex() {
  if (!Storage().LastUserInProcess()) return;
  bool released = false;
  while (pthread_mutex_unlock(&record_.mutex) == 0) released = true;
  if (released) Signal();
}

Acquire Mutex::FromLockResult(int rc) {
  switch (rc) {
    case 0:
      return Acquire::Acquired;
    case EBUSY:
    case ETIMEDOUT:
      return Acquire::NotSignalled;
    case EOWNERDEAD:
      // The owner died holding it: the caller owns it now, and it must be usable again.
      pthread_mutex_consistent(&record_.mutex);
      return Acquire::Abandoned;
    default:
      // EAGAIN (recursion limit), ENOTRECOVERABLE (an owner died between EOWNERDEAD and repair).
      error::SetLastError(error::FromErrno(rc));
      return Acquire::Failed;
  }
}

Acquire Mutex::TryAcquire() { return FromLockResult(pthread_mutex_trylock(&record_.mutex)); }

Acquire Mutex::AcquireAlone(const Deadline& deadline) {
  if (!deadline.IsNever() && deadline.HasPassed()) return TryAcquire();
  // Mutexes here are mostly held for a few microseconds (a line of the debug log, a queue
  // operation): asking again for about that long costs less than sleeping in the kernel and
  // being woken, which the robust mutex would do at once.
  const auto spinUntil = std::chrono::steady_clock::now() + kSpinSpan;
  for (unsigned tries = 1;; ++tries) {
    const Acquire taken = TryAcquire();
    if (taken != Acquire::NotSignalled) return taken;
    if (tries % kTriesPerClockRead == 0 && std::chrono::steady_clock::now() >= spinUntil) break;
    PauseCpu();
  }
  if (deadline.IsNever()) return FromLockResult(pthread_mutex_lock(&record_.mutex));
  return FromLockResult(pthread_mutex_clocklock(&record_.mutex, CLOCK_MONOTONIC, deadline.AbsoluteMonotonic()));
}

bool Mutex::Release() {
  const int rc = pthread_mutex_unlock(&record_.mutex);
  if (rc == EPERM) {
    error::SetLastError(ERROR_NOT_OWNER);
    return false;
  }
  if (rc != 0) {
    error::SetLastError(error::FromErrno(rc));
    return false;
  }
  // Wakes wait-any sleepers; single waiters sleep inside the pthread mutex and glibc wakes them.
  Signal();
  return true;
}

}  // namespace platform::sync
