/*
 * Puts the records of events, semaphores and mutexes into their starting state, with no sleepers
 * counted. Only the mutex can fail, because its pthread parts may be refused.
 */
#include "platform/sync/records.h"

#include <cerrno>

namespace platform::sync {

void InitEventRecord(EventRecord& record, bool manualReset, bool initialState) {
  record.wake.generation.store(0);
  record.wake.sleepers.store(0);
  record.signalled.store(initialState ? 1 : 0);
  record.manualReset = manualReset ? 1 : 0;
}

void InitSemaphoreRecord(SemaphoreRecord& record, std::int32_t initialCount, std::int32_t maximumCount) {
  record.wake.generation.store(0);
  record.wake.sleepers.store(0);
  record.count.store(initialCount);
  record.maximum = maximumCount;
}

bool InitMutexRecord(MutexRecord& record, bool processShared) {
  record.wake.generation.store(0);
  record.wake.sleepers.store(0);
  pthread_mutexattr_t attributes;
  if (int rc = pthread_mutexattr_init(&attributes); rc != 0) {
    // pthread calls return their error instead of setting errno, so it is copied there for the
    // caller.
    errno = rc;
    return false;
  }
  // Robust so an owner's death (thread or process) surfaces as EOWNERDEAD, the abandoned state.
  int rc = pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
  // Each step runs only if the ones before it succeeded, so rc keeps the first error.
  if (rc == 0) rc = pthread_mutexattr_setrobust(&attributes, PTHREAD_MUTEX_ROBUST);
  if (rc == 0 && processShared) rc = pthread_mutexattr_setpshared(&attributes, PTHREAD_PROCESS_SHARED);
  if (rc == 0) rc = pthread_mutex_init(&record.mutex, &attributes);
  // Needed on success and failure alike; a mutex already made does not depend on its attributes.
  pthread_mutexattr_destroy(&attributes);
  if (rc != 0) errno = rc;
  return rc == 0;
}

}  // namespace platform::sync
