// The state records of the waitable objects. They hold only fixed-width words and a
// pthread mutex, so a record can live in a mapping shared by several processes of this build.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <type_traits>

namespace platform::sync {

// Heads every record. A signaller bumps `generation` and wakes it only while `sleepers`
// is non-zero; a waiter counts itself in `sleepers` before it reads the state, so with
// sequentially consistent ordering no wake-up is lost.
struct WakeWords {
  std::atomic<std::uint32_t> generation;
  std::atomic<std::uint32_t> sleepers;
};

struct EventRecord {
  WakeWords wake;
  std::atomic<std::uint32_t> signalled;
  std::uint32_t manualReset;
};

struct SemaphoreRecord {
  WakeWords wake;
  std::atomic<std::int32_t> count;
  std::int32_t maximum;
};

struct MutexRecord {
  WakeWords wake;
  pthread_mutex_t mutex;  // robust and recursive; process-shared inside a shared mapping
};

static_assert(std::is_standard_layout_v<EventRecord>);
static_assert(std::is_standard_layout_v<SemaphoreRecord>);
static_assert(std::is_standard_layout_v<MutexRecord>);

// Set up a record in zero-filled memory. InitMutexRecord gives false (errno set) when the
// pthread mutex cannot be made.
void InitEventRecord(EventRecord& record, bool manualReset, bool initialState);
void InitSemaphoreRecord(SemaphoreRecord& record, std::int32_t initialCount, std::int32_t maximumCount);
bool InitMutexRecord(MutexRecord& record, bool processShared);

}  // namespace platform::sync
