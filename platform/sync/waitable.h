// The objects a wait can take: events, semaphores, mutexes and threads. Each one works over a
// state record that is either its own memory or part of a named mapping (platform/ipc), which
// keeps the record alive through a RecordStorage the object owns.
#pragma once

#include <memory>
#include <span>

#include "platform/kernel_object.h"
#include "platform/sync/deadline.h"
#include "platform/sync/records.h"

namespace platform::sync {

enum class Acquire {
  NotSignalled,
  Acquired,
  Abandoned,  // a mutex whose owner ended without releasing it; the caller owns it now
  Failed,     // last error set
};

// Whatever keeps a record's memory alive: a heap block, or a view of a named mapping.
class RecordStorage {
 public:
  RecordStorage() = default;
  RecordStorage(const RecordStorage&) = delete;
  RecordStorage& operator=(const RecordStorage&) = delete;
  virtual ~RecordStorage() = default;
  // False while other handles of this process share the same memory (named objects opened twice).
  virtual bool LastUserInProcess() const { return true; }
};

class Waitable : public KernelObject {
 public:
  // Takes the object if it is signalled, without blocking: an auto-reset event resets,
  // a semaphore counts down, a mutex becomes the calling thread's.
  virtual Acquire TryAcquire() = 0;
  // Blocks until the object is taken or the deadline passes (NotSignalled then).
  virtual Acquire AcquireAlone(const Deadline& deadline);
  // True when the object can become signalled without its generation word moving (a mutex
  // whose owner dies), so a sleeper must look again now and then.
  virtual bool NeedsRepoll() const { return false; }

  WakeWords& Wake() const { return wake_; }
  bool ProcessShared() const { return processShared_; }

 protected:
  Waitable(WakeWords& wake, bool processShared, std::unique_ptr<RecordStorage> storage)
      : wake_(wake), processShared_(processShared), storage_(std::move(storage)) {}
  // Wakes the sleepers after the state changed.
  void Signal();
  const RecordStorage& Storage() const { return *storage_; }

 private:
  WakeWords& wake_;
  bool processShared_;
  std::unique_ptr<RecordStorage> storage_;
};

// Bumps the generation and wakes every sleeper when there is one.
void SignalWake(WakeWords& wake, bool processShared);

struct WaitOutcome {
  Acquire result;      // NotSignalled means the deadline passed
  std::size_t index;   // the object taken
};

// Takes the lowest-indexed object that is signalled, sleeping until one is or the deadline passes.
WaitOutcome WaitForAny(std::span<Waitable* const> objects, const Deadline& deadline);

class Event final : public Waitable {
 public:
  Event(EventRecord& record, bool processShared, std::unique_ptr<RecordStorage> storage)
      : Waitable(record.wake, processShared, std::move(storage)), record_(record) {}
  static std::unique_ptr<Event> CreateUnnamed(bool manualReset, bool initialState);

  Acquire TryAcquire() override;
  void Set();
  void Reset();

 private:
  EventRecord& record_;
};

class Semaphore final : public Waitable {
 public:
  Semaphore(SemaphoreRecord& record, bool processShared, std::unique_ptr<RecordStorage> storage)
      : Waitable(record.wake, processShared, std::move(storage)), record_(record) {}
  static std::unique_ptr<Semaphore> CreateUnnamed(LONG initialCount, LONG maximumCount);
  static bool ValidCounts(LONG initialCount, LONG maximumCount);

  Acquire TryAcquire() override;
  // False with last error 87 or 298; nothing changes then.
  bool Release(LONG releaseCount, LONG* previousCount);

 private:
  SemaphoreRecord& record_;
};

class Mutex final : public Waitable {
 public:
  Mutex(MutexRecord& record, bool processShared, std::unique_ptr<RecordStorage> storage)
      : Waitable(record.wake, processShared, std::move(storage)), record_(record) {}
  // When the record's memory goes away with this handle, unlocks whatever the closing thread
  // still holds: a robust mutex must not stay on the thread's list after its memory is gone.
  ~Mutex() override;
  static std::unique_ptr<Mutex> CreateUnnamed();

  Acquire TryAcquire() override;
  Acquire AcquireAlone(const Deadline& deadline) override;
  bool NeedsRepoll() const override { return true; }
  // False with last error 288 when the calling thread does not own it.
  bool Release();

 private:
  Acquire FromLockResult(int rc);

  MutexRecord& record_;
};

}  // namespace platform::sync
