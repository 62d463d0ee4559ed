// Timers on the process's timer thread, plus ticks and sleeps.
#include <time.h>

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/sync/wait.h"
#include "zul/local_objects.h"
#include "zul/timer_service.h"
#include "zul/zul.h"

namespace kalvex::zul {
namespace {

// The process-local half of a timer: the ZulOsTimer record holds only its index. The lock guards
// both ids, the callback and the argument, which callers and the timer thread share.
class TimerObject final : public LocalObject {
 public:
  ~TimerObject() override { Disarm(); }

  // Disarms the timer and waits for a callback that is running on the timer thread.
  void Disarm() {
    // A periodic timer has two ids while its callback runs. If timer 5 fires and is armed again as
    // 6, armedId is 6 and firingId is 5, and both have to be killed.
    TimerId armed = 0;
    TimerId firing = 0;
    {
      std::lock_guard guard(lock);
      armed = armedId;
      firing = firingId;
      armedId = 0;
    }
    // The kills happen after the lock is released. Expired takes the same lock before and after
    // its callback, so waiting for it here with the lock held would never end.
    if (armed != 0) KillTimer(armed);
    if (firing != 0) KillTimer(firing);
  }

  std::mutex lock;
  ZulOsTimerCallback callback = nullptr;
  void* argument = nullptr;
  TimerId armedId = 0;
  TimerId firingId = 0;
};

std::shared_ptr<TimerObject> Timer(const ZulOsTimer* timer) { return FindLocalAs<TimerObject>(timer->timer_id); }

// A record whose timer_id finds no object in this process gets a fresh one, and the new index
// replaces the old id.
std::shared_ptr<TimerObject> TimerOrCreate(ZulOsTimer* timer) {
  auto object = Timer(timer);
  if (object == nullptr) {
    object = std::make_shared<TimerObject>();
    timer->timer_id = AddLocal(object);
  }
  return object;
}

// The flag is read and written by callers and by the timer thread, partly without the object's
// lock. The atomic_ref makes those accesses atomic while the record keeps its plain 32-bit field.
std::atomic_ref<std::uint32_t> Running(ZulOsTimer* timer) { return std::atomic_ref<std::uint32_t>(timer->running); }

void ArmLocked(ZulOsTimer* timer, const std::shared_ptr<TimerObject>& object);

// Runs on the timer thread. A periodic timer is armed again before its callback runs.
void Expired(ZulOsTimer* timer, const std::weak_ptr<TimerObject>& weak, TimerId fired) {
  // The armed timer holds only a weak reference, so it doesn't keep a deleted object alive. Once
  // locked, the object lasts until the callback has returned.
  const auto object = weak.lock();
  if (object == nullptr) return;
  ZulOsTimerCallback callback = nullptr;
  void* argument = nullptr;
  {
    std::lock_guard guard(object->lock);
    if (object->armedId != fired) return;  // stopped or restarted meanwhile
    object->firingId = fired;
    callback = object->callback;
    argument = object->argument;
    if (timer->periodic != 0) {
      ArmLocked(timer, object);
    } else {
      // Cleared before the callback runs, so ZulOsTimerIsRunning already reports 0 inside a
      // one-shot callback.
      object->armedId = 0;
      Running(timer).store(0);
    }
  }
  // Called without the lock, which is not recursive: a callback that sets a new callback on its
  // own timer would otherwise block on itself.
  if (callback != nullptr) callback(argument);
  std::lock_guard guard(object->lock);
  object->firingId = 0;
}

void ArmLocked(ZulOsTimer* timer, const std::shared_ptr<TimerObject>& object) {
  // A freshly created record has a timeout of 0, which is armed as 1 ms.
  const std::uint32_t delay = timer->timeout_ms == 0 ? 1 : timer->timeout_ms;
  std::weak_ptr<TimerObject> weak = object;
  // The caller must hold the lock. A timer that fires at once then waits in Expired until its id
  // is stored here; otherwise the ids would differ and the expiry would be dropped.
  object->armedId =
      ArmTimer(std::chrono::milliseconds(delay), [timer, weak](TimerId fired) { Expired(timer, weak, fired); });
  Running(timer).store(1);
}

void Arm(ZulOsTimer* timer, const std::shared_ptr<TimerObject>& object) {
  std::lock_guard guard(object->lock);
  ArmLocked(timer, object);
}

}  // namespace
}  // namespace kalvex::zul

using namespace kalvex::zul;

std::int32_t ZulOsTimerCreate(ZulOsTimer* timer) {
  if (timer == nullptr) return ZUL_NO_OBJECT;
  *timer = {};
  timer->timer_id = AddLocal(std::make_shared<TimerObject>());
  return ZUL_SUCCESS;
}

std::int32_t ZulOsTimerSetCallback(ZulOsTimer* timer, ZulOsTimerCallback callback, void* argument) {
  if (timer == nullptr) return ZUL_NO_OBJECT;
  if (callback == nullptr) return ZUL_BAD_ARGUMENT;
  const auto object = TimerOrCreate(timer);
  // Expired copies both fields under this lock, so it never pairs a new callback with an old
  // argument.
  std::lock_guard guard(object->lock);
  object->callback = callback;
  object->argument = argument;
  timer->callback = 1;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsTimerSetPeriodic(ZulOsTimer* timer, std::uint32_t periodic) {
  if (timer == nullptr) return ZUL_NO_OBJECT;
  // Stored as 0 or 1. An armed timer follows the change at its next expiry, when Expired reads the
  // field.
  timer->periodic = periodic != 0 ? 1 : 0;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsTimerSetTimeout(ZulOsTimer* timer, std::uint32_t lower, std::uint32_t upper) {
  if (timer == nullptr) return ZUL_NO_OBJECT;
  if (lower > upper) return ZUL_BAD_ARGUMENT;
  // Halving before adding keeps the sum within 32 bits. Bounds of 1 and 1 give 0, which ArmLocked
  // raises to 1 ms. A timer already armed keeps its old delay until it is armed again.
  timer->timeout_ms = lower / 2 + upper / 2;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsTimerStart(ZulOsTimer* timer) {
  if (timer == nullptr) return ZUL_NO_OBJECT;
  const auto object = TimerOrCreate(timer);
  // A restart drops the pending expiry first, so the full timeout begins anew and only one timer
  // stays armed.
  object->Disarm();
  Arm(timer, object);
  return ZUL_SUCCESS;
}

std::int32_t ZulOsTimerStop(ZulOsTimer* timer) {
  if (timer == nullptr) return ZUL_NO_OBJECT;
  // A one-shot timer clears the flag when it expires, so stopping it after that returns
  // ZUL_FAILURE.
  if (Running(timer).load() == 0) return ZUL_FAILURE;
  if (const auto object = Timer(timer)) object->Disarm();
  Running(timer).store(0);
  return ZUL_SUCCESS;
}

std::int32_t ZulOsTimerDelete(ZulOsTimer* timer) {
  if (timer == nullptr) return ZUL_NO_OBJECT;
  if (const auto object = RemoveLocal(timer->timer_id)) {
    static_cast<TimerObject&>(*object).Disarm();
  }
  timer->timer_id = 0;
  Running(timer).store(0);
  return ZUL_SUCCESS;
}

std::int32_t ZulOsTimerIsPeriodic(ZulOsTimer* timer, std::uint32_t* periodic) {
  if (timer == nullptr) return ZUL_NO_OBJECT;
  if (periodic == nullptr) return ZUL_BAD_ARGUMENT;
  *periodic = timer->periodic;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsTimerIsRunning(ZulOsTimer* timer, std::uint32_t* running) {
  if (timer == nullptr) return ZUL_NO_OBJECT;
  if (running == nullptr) return ZUL_BAD_ARGUMENT;
  *running = Running(timer).load();
  return ZUL_SUCCESS;
}

std::uint32_t ZulOsGetTicks() {
  timespec now{};
  clock_gettime(CLOCK_BOOTTIME, &now);
  // The seconds are widened before the multiplication, and the cast keeps the low 32 bits of the
  // milliseconds. The count wraps after about 49.7 days, so compare ticks by unsigned difference.
  return static_cast<std::uint32_t>(static_cast<std::uint64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1'000'000);
}

std::int32_t ZulOsSleep(std::uint32_t lower, std::uint32_t upper) {
  std::uint32_t ms = 0;
  if (!ZulTimeoutToMs(lower, upper, &ms)) return ZUL_BAD_ARGUMENT;
  // The bounds are checked first, so an invalid pair fails even with a lower bound of 0. A valid
  // pair starting at 0 returns without sleeping, whatever its upper bound.
  if (lower == 0) return ZUL_SUCCESS;
  platform::sync::Sleep(ms);
  return ZUL_SUCCESS;
}
