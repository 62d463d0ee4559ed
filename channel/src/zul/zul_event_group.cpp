// Event groups: a 32-bit event word with waiters that want any or all of a mask.
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>

#include "zul/local_objects.h"
#include "zul/zul.h"

namespace kalvex::zul {
namespace {

constexpr std::uint32_t kConsume = 1;
constexpr std::uint32_t kAllOfMask = 2;

// Lives on the stack of the thread blocked in ZulOsEventGroupRetrieve; the group's list only
// points to it. Whoever sets woken must also take it off the list under the same lock, because the
// struct is gone once that thread returns.
struct Waiter {
  std::uint32_t mask;
  std::uint32_t options;
  std::uint32_t delivered = 0;
  std::int32_t result = ZUL_FAILURE;
  bool woken = false;
};

// The lock guards the waiter list and also the events word in the caller's ZulOsEventGroup. All
// waiters share one condition variable, so each checks its own woken flag.
class EventGroupObject final : public LocalObject {
 public:
  std::mutex lock;
  std::condition_variable woken;
  std::list<Waiter*> waiters;
};

// With mask 0x6 and events 0x2 the "any" form holds and the "all" form does not. A zero mask meets
// the "all" form at once and the "any" form never.
bool Satisfied(std::uint32_t events, std::uint32_t mask, std::uint32_t options) {
  return (options & kAllOfMask) != 0 ? (events & mask) == mask : (events & mask) != 0;
}

std::shared_ptr<EventGroupObject> Group(const ZulOsEventGroup* group) {
  return FindLocalAs<EventGroupObject>(group->handle);
}

}  // namespace
}  // namespace kalvex::zul

using namespace kalvex::zul;

std::int32_t ZulOsEventGroupCreate(ZulOsEventGroup* group, const char* name) {
  if (group == nullptr) return ZUL_NO_OBJECT;
  if (name == nullptr) return ZUL_BAD_ARGUMENT;
  *group = {};
  group->handle = AddLocal(std::make_shared<EventGroupObject>());
  return ZUL_SUCCESS;
}

std::int32_t ZulOsEventGroupDelete(ZulOsEventGroup* group) {
  if (group == nullptr) return ZUL_NO_OBJECT;
  const auto object = Group(group);
  if (object == nullptr) return ZUL_FAILURE;
  {
    std::lock_guard guard(object->lock);
    // Waiters end with ZUL_FAILURE and no events. Each holds its own share of the object, so the
    // mutex and condition variable outlive the RemoveLocal below.
    for (Waiter* waiter : object->waiters) {
      waiter->delivered = 0;
      waiter->result = ZUL_FAILURE;
      waiter->woken = true;
    }
    object->waiters.clear();
  }
  object->woken.notify_all();
  RemoveLocal(group->handle);
  group->handle = 0;
  return ZUL_SUCCESS;
}

std::int32_t ZulOsEventGroupSet(ZulOsEventGroup* group, std::uint32_t mask, std::uint32_t operation) {
  if (group == nullptr) return ZUL_NO_OBJECT;
  const auto object = Group(group);
  if (object == nullptr) return ZUL_FAILURE;
  {
    std::lock_guard guard(object->lock);
    group->events = operation == 0 ? (group->events | mask) : (group->events & mask);
    // Consumed bits are collected and cleared after the loop, so each waiter is judged by the same
    // word. With word 0x3 and two consuming waiters for 0x1 and 0x2, both receive 0x3 and the word
    // then becomes 0.
    std::uint32_t consumed = 0;
    for (auto it = object->waiters.begin(); it != object->waiters.end();) {
      Waiter* waiter = *it;
      if (!Satisfied(group->events, waiter->mask, waiter->options)) {
        ++it;
        continue;
      }
      waiter->delivered = group->events;
      waiter->result = ZUL_SUCCESS;
      waiter->woken = true;
      if ((waiter->options & kConsume) != 0) consumed |= waiter->mask;
      it = object->waiters.erase(it);
    }
    group->events &= ~consumed;
  }
  object->woken.notify_all();
  return ZUL_SUCCESS;
}

std::int32_t ZulOsEventGroupRetrieve(ZulOsEventGroup* group, std::uint32_t mask, std::uint32_t options,
                                     std::uint32_t* events, std::uint32_t wait) {
  if (group == nullptr) return ZUL_NO_OBJECT;
  if (events == nullptr) return ZUL_BAD_ARGUMENT;
  const auto object = Group(group);
  if (object == nullptr) return ZUL_FAILURE;
  std::unique_lock guard(object->lock);
  // The caller gets the whole word as it was before consumption, not just the bits of its mask.
  if (Satisfied(group->events, mask, options)) {
    *events = group->events;
    if ((options & kConsume) != 0) group->events &= ~mask;
    return ZUL_SUCCESS;
  }
  if (wait == 0) {
    *events = 0;
    return ZUL_EVENTS_NOT_PRESENT;
  }
  // Any nonzero wait blocks until a satisfying ZulOsEventGroupSet or a delete marks this waiter.
  // That call has already filled in the result and done the consuming.
  Waiter waiter{mask, options};
  object->waiters.push_back(&waiter);
  object->woken.wait(guard, [&] { return waiter.woken; });
  *events = waiter.delivered;
  return waiter.result;
}

std::int32_t ZulOsEventGroupGetEvents(ZulOsEventGroup* group, std::uint32_t* events) {
  if (group == nullptr) return ZUL_NO_OBJECT;
  if (events == nullptr) return ZUL_BAD_ARGUMENT;
  const auto object = Group(group);
  if (object == nullptr) return ZUL_FAILURE;
  std::lock_guard guard(object->lock);
  *events = group->events;
  return ZUL_SUCCESS;
}
