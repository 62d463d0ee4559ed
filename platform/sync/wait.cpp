#include "platform/sync/wait.h"

#include <array>
#include <type_traits>
#include <typeinfo>

#include "platform/error/last_error.h"
#include "platform/sync/waitable.h"

namespace platform::sync {
namespace {

// The handle as exactly this final class, or null; a comparison of type identities costs far
// less than dynamic_cast's walk of the class tree, and every lock and release of a mutex asks.
template <typename Object>
Object* ExactlyA(HANDLE handle) {
  static_assert(std::is_final_v<Object>);
  return handle != nullptr && typeid(*handle) == typeid(Object) ? static_cast<Object*>(handle) : nullptr;
}

template <typename Object>
Object* As(HANDLE handle) {
  Object* object = nullptr;
  if constexpr (std::is_final_v<Object>) {
    object = ExactlyA<Object>(handle);
  } else {
    object = dynamic_cast<Object*>(handle);
  }
  if (object == nullptr) error::SetLastError(ERROR_INVALID_HANDLE);
  return object;
}

DWORD ToWaitResult(Acquire result, std::size_t index) {
  switch (result) {
    case Acquire::Acquired:
      return WAIT_OBJECT_0 + static_cast<DWORD>(index);
    case Acquire::Abandoned:
      return WAIT_ABANDONED_0 + static_cast<DWORD>(index);
    case Acquire::NotSignalled:
      return WAIT_TIMEOUT;
    case Acquire::Failed:
      break;
  }
  return WAIT_FAILED;
}

}  // namespace

HANDLE CreateEvent(bool manualReset, bool initialState) {
  return Event::CreateUnnamed(manualReset, initialState).release();
}

bool SetEvent(HANDLE event) {
  Event* object = As<Event>(event);
  if (object == nullptr) return false;
  object->Set();
  return true;
}

bool ResetEvent(HANDLE event) {
  Event* object = As<Event>(event);
  if (object == nullptr) return false;
  object->Reset();
  return true;
}

HANDLE CreateMutex(bool initialOwner) {
  auto mutex = Mutex::CreateUnnamed();
  if (mutex != nullptr && initialOwner) mutex->TryAcquire();  // a new mutex is free
  return mutex.release();
}

bool ReleaseMutex(HANDLE mutex) {
  Mutex* object = As<Mutex>(mutex);
  return object != nullptr && object->Release();
}

HANDLE CreateSemaphore(LONG initialCount, LONG maximumCount) {
  if (!Semaphore::ValidCounts(initialCount, maximumCount)) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  return Semaphore::CreateUnnamed(initialCount, maximumCount).release();
}

bool ReleaseSemaphore(HANDLE semaphore, LONG releaseCount, LONG* previousCount) {
  Semaphore* object = As<Semaphore>(semaphore);
  return object != nullptr && object->Release(releaseCount, previousCount);
}

DWORD WaitForSingleObject(HANDLE object, DWORD milliseconds) {
  // Every lock of a mutex comes here: it goes straight to the mutex, and one that is free is
  // taken before any clock is read.
  if (Mutex* mutex = ExactlyA<Mutex>(object)) {
    const Acquire taken = mutex->TryAcquire();
    if (taken != Acquire::NotSignalled) return ToWaitResult(taken, 0);
    return ToWaitResult(mutex->AcquireAlone(Deadline::AfterMilliseconds(milliseconds)), 0);
  }
  Waitable* waitable = As<Waitable>(object);
  if (waitable == nullptr) return WAIT_FAILED;
  return ToWaitResult(waitable->AcquireAlone(Deadline::AfterMilliseconds(milliseconds)), 0);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* objects, bool waitAll, DWORD milliseconds) {
  if (count == 0 || count > MAXIMUM_WAIT_OBJECTS || objects == nullptr) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return WAIT_FAILED;
  }
  if (waitAll) {
    error::SetLastError(ERROR_NOT_SUPPORTED);
    return WAIT_FAILED;
  }
  std::array<Waitable*, MAXIMUM_WAIT_OBJECTS> waitables;  // the first `count` are filled in
  for (DWORD i = 0; i < count; ++i) {
    waitables[i] = As<Waitable>(objects[i]);
    if (waitables[i] == nullptr) return WAIT_FAILED;
  }
  const WaitOutcome outcome =
      WaitForAny(std::span(waitables.data(), count), Deadline::AfterMilliseconds(milliseconds));
  return ToWaitResult(outcome.result, outcome.index);
}

}  // namespace platform::sync
