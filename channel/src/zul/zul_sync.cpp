// Semaphores, events, critical sections and the time-out rule.
#include <memory>
#include <mutex>
#include <vector>

#include "platform/ipc/named_objects.h"
#include "platform/sync/wait.h"
#include "zul/handle_object.h"
#include "zul/zul.h"

using kalvex::zul::HandleObject;

namespace kalvex::zul {

// Anything but a signalled object or a time-out, WAIT_FAILED for example, becomes ZUL_FAILURE.
std::int32_t WaitResultToStatus(std::uint32_t waitResult) {
  if (waitResult == WAIT_OBJECT_0) return ZUL_SUCCESS;
  if (waitResult == WAIT_TIMEOUT) return ZUL_TIMEOUT;
  return ZUL_FAILURE;
}

namespace {

constexpr LONG kSemaphoreMaximum = 0x7FFFFFFF;

// Null for index 0, for an unknown index and for an entry of another type, such as a critical
// section. The returned share keeps the OS handle open while the caller uses it.
std::shared_ptr<HandleObject> Handle(std::uint32_t index) { return FindLocalAs<HandleObject>(index); }

// Recursive, like a Windows critical section.
class CriticalSectionObject final : public LocalObject {
 public:
  std::recursive_mutex lock;
};

}  // namespace
}  // namespace kalvex::zul

using namespace kalvex::zul;

// Bounds 100 and 300 give 200 ms, while 50 with ZUL_WAIT_FOREVER gives 50 ms. The mean is summed
// in 64 bits, since two bounds of 0xF0000000 would overflow 32. When the result is false, the
// output is left unwritten.
bool ZulTimeoutToMs(std::uint32_t lower, std::uint32_t upper, std::uint32_t* milliseconds) {
  if (upper == ZUL_WAIT_FOREVER) {
    *milliseconds = lower;
    return true;
  }
  if (lower > upper) return false;
  *milliseconds = static_cast<std::uint32_t>((std::uint64_t{lower} + upper) / 2);
  return true;
}

std::int32_t ZulOsSemCreate(ZulOsSem* sem, const char* name, std::uint32_t initialCount) {
  if (sem == nullptr) return ZUL_NO_OBJECT;
  // Checked while still unsigned, because a count above 0x7FFFFFFF would not fit in the signed
  // LONG.
  if (initialCount > static_cast<std::uint32_t>(kSemaphoreMaximum)) return ZUL_BAD_ARGUMENT;
  const LONG initial = static_cast<LONG>(initialCount);
  // The name is optional here, unlike in ZulOsEventCreate; without one the semaphore comes from
  // platform::sync instead of platform::ipc.
  HANDLE handle = name != nullptr ? platform::ipc::CreateSemaphore(initial, kSemaphoreMaximum, name)
                                  : platform::sync::CreateSemaphore(initial, kSemaphoreMaximum);
  if (handle == nullptr) return ZUL_FAILURE;
  // From here HandleObject owns the handle and closes it when destroyed; the semaphore keeps only
  // the index.
  sem->handle = AddLocal(std::make_shared<HandleObject>(handle));
  return ZUL_SUCCESS;
}

std::int32_t ZulOsSemDelete(ZulOsSem* sem) {
  if (sem == nullptr) return ZUL_NO_OBJECT;
  // Dropping the returned share closes the handle, unless a thread is still inside ZulOsSemObtain
  // with a share of its own; then it closes when that call returns. A second delete fails, since
  // the index is 0 by then.
  if (RemoveLocal(sem->handle) == nullptr) return ZUL_FAILURE;
  sem->handle = 0;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsSemObtain(ZulOsSem* sem, std::uint32_t lower, std::uint32_t upper) {
  if (sem == nullptr) return ZUL_NO_OBJECT;
  std::uint32_t ms = 0;
  // The bounds are checked before the handle, so a reversed pair gives ZUL_BAD_ARGUMENT even for a
  // deleted semaphore.
  if (!ZulTimeoutToMs(lower, upper, &ms)) return ZUL_BAD_ARGUMENT;
  const auto handle = Handle(sem->handle);
  if (handle == nullptr) return ZUL_FAILURE;
  return WaitResultToStatus(platform::sync::WaitForSingleObject(handle->get(), ms));
}

std::int32_t ZulOsSemRelease(ZulOsSem* sem) {
  if (sem == nullptr) return ZUL_NO_OBJECT;
  const auto handle = Handle(sem->handle);
  if (handle == nullptr) return ZUL_FAILURE;
  return platform::sync::ReleaseSemaphore(handle->get(), 1, nullptr) ? ZUL_SUCCESS : ZUL_FAILURE;
}

std::int32_t ZulOsEventCreate(ZulOsEvent* event, const char* name, std::uint32_t flags) {
  if (event == nullptr) return ZUL_NO_OBJECT;
  if (name == nullptr) return ZUL_BAD_ARGUMENT;
  // Without the auto-reset flag the event is manual-reset: once set, it stays set until
  // ZulOsEventReset.
  const bool manualReset = (flags & ZUL_OS_EVENT_AUTO_RESET) == 0;
  HANDLE handle = platform::ipc::CreateEvent(manualReset, false, name);
  if (handle == nullptr) return ZUL_FAILURE;
  event->handle = AddLocal(std::make_shared<HandleObject>(handle));
  // Kept because ZulOsEventWait later looks for ZUL_OS_EVENT_TIMEOUT_SUPPORT in it.
  event->flags = flags;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsEventDelete(ZulOsEvent* event) {
  if (event == nullptr) return ZUL_NO_OBJECT;
  if (RemoveLocal(event->handle) == nullptr) return ZUL_FAILURE;
  event->handle = 0;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsEventSet(ZulOsEvent* event) {
  if (event == nullptr) return ZUL_NO_OBJECT;
  const auto handle = Handle(event->handle);
  if (handle == nullptr) return ZUL_FAILURE;
  return platform::sync::SetEvent(handle->get()) ? ZUL_SUCCESS : ZUL_FAILURE;
}

std::int32_t ZulOsEventReset(ZulOsEvent* event) {
  if (event == nullptr) return ZUL_NO_OBJECT;
  const auto handle = Handle(event->handle);
  if (handle == nullptr) return ZUL_FAILURE;
  return platform::sync::ResetEvent(handle->get()) ? ZUL_SUCCESS : ZUL_FAILURE;
}

std::int32_t ZulOsEventWait(ZulOsEvent* event, std::uint32_t lower, std::uint32_t upper) {
  if (event == nullptr) return ZUL_NO_OBJECT;
  std::uint32_t ms = 0;
  if (!ZulTimeoutToMs(lower, upper, &ms)) return ZUL_BAD_ARGUMENT;
  // A pair such as 10 and 20 needs an event created with the time-out flag. A poll with 0 and 0,
  // or a wait with both bounds at ZUL_WAIT_FOREVER, is accepted without it.
  const bool finiteWait = lower != 0 && upper != ZUL_WAIT_FOREVER;
  if (finiteWait && (event->flags & ZUL_OS_EVENT_TIMEOUT_SUPPORT) == 0) return ZUL_BAD_ARGUMENT;
  const auto handle = Handle(event->handle);
  if (handle == nullptr) return ZUL_FAILURE;
  return WaitResultToStatus(platform::sync::WaitForSingleObject(handle->get(), ms));
}

std::int32_t ZulOsEventWaitMultiple(ZulOsEvent** events, std::uint32_t count, std::uint32_t lower,
                                    std::uint32_t upper) {
  constexpr std::uint32_t kMaximumEvents = 10;
  if (events == nullptr) return ZUL_NO_OBJECT;
  if (count == 0 || count > kMaximumEvents) return ZUL_BAD_ARGUMENT;
  // A share of each handle is held until the function returns, so a ZulOsEventDelete on another
  // thread cannot close one in the middle of the wait.
  std::vector<std::shared_ptr<HandleObject>> held;
  std::vector<HANDLE> handles;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (events[i] == nullptr) return ZUL_NO_OBJECT;
    auto handle = Handle(events[i]->handle);
    // An event without a live handle gives ZUL_NO_OBJECT here, where ZulOsEventWait gives
    // ZUL_FAILURE.
    if (handle == nullptr) return ZUL_NO_OBJECT;
    handles.push_back(handle->get());
    held.push_back(std::move(handle));
  }
  std::uint32_t ms = 0;
  if (!ZulTimeoutToMs(lower, upper, &ms)) return ZUL_BAD_ARGUMENT;
  const DWORD result = platform::sync::WaitForMultipleObjects(count, handles.data(), false, ms);
  // If the third event ends the wait, the result is index 2. Any result past the count other than
  // a time-out is passed on as WAIT_FAILED and so becomes ZUL_FAILURE.
  if (result < WAIT_OBJECT_0 + count) return static_cast<std::int32_t>(result - WAIT_OBJECT_0);
  return WaitResultToStatus(result == WAIT_TIMEOUT ? WAIT_TIMEOUT : WAIT_FAILED);
}

std::int32_t ZulOsCriticalSectionCreate(ZulOsCriticalSection* section) {
  if (section == nullptr) return ZUL_NO_OBJECT;
  *section = {};
  section->handle = AddLocal(std::make_shared<CriticalSectionObject>());
  return ZUL_SUCCESS;
}

std::int32_t ZulOsCriticalSectionDelete(ZulOsCriticalSection* section) {
  if (section == nullptr) return ZUL_NO_OBJECT;
  if (RemoveLocal(section->handle) == nullptr) return ZUL_FAILURE;
  section->handle = 0;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsCriticalSectionEnter(ZulOsCriticalSection* section) {
  if (section == nullptr) return ZUL_NO_OBJECT;
  const auto object = FindLocalAs<CriticalSectionObject>(section->handle);
  if (object == nullptr) return ZUL_FAILURE;
  // The table lock was released inside the lookup, so blocking here does not hold up other
  // objects. The owning thread may enter again and must leave as many times.
  object->lock.lock();
  return ZUL_SUCCESS;
}

std::int32_t ZulOsCriticalSectionLeave(ZulOsCriticalSection* section) {
  if (section == nullptr) return ZUL_NO_OBJECT;
  const auto object = FindLocalAs<CriticalSectionObject>(section->handle);
  if (object == nullptr) return ZUL_FAILURE;
  // Must run on the thread that entered; unlocking a recursive mutex owned by another thread is
  // undefined behaviour.
  object->lock.unlock();
  return ZUL_SUCCESS;
}
