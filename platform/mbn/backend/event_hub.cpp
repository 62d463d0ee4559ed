#include "platform/mbn/backend/event_hub.h"

#include <algorithm>


namespace mbn::backend {
namespace {

// The callbacks running on this thread, so that Unadvise from inside one does not wait for it.
// Trivially destructible on purpose: a thread-local with a destructor registers it on first use
// under the dynamic loader's lock, and a library being unloaded holds that lock while its
// destructors wait for the very events this thread delivers.
struct InsideCallbacks {
  static constexpr std::size_t kDepth = 64;  // callbacks nested on one thread; deeper ones are not tracked
  const void* entries[kDepth];
  std::size_t count;

  std::size_t Count(const void* subscription) const {
    return static_cast<std::size_t>(std::count(entries, entries + count, subscription));
  }
  void Push(const void* subscription) {
    if (count < kDepth) entries[count] = subscription;
    ++count;
  }
  void Erase(const void* subscription) {
    const std::size_t tracked = std::min(count, kDepth);
    const void** found = std::find(entries, entries + tracked, subscription);
    if (found != entries + tracked) std::copy(found + 1, entries + tracked, found);
    --count;
  }
};
thread_local InsideCallbacks tInsideCallbacks{};

}  // namespace

DWORD EventHub::Add(std::type_index type, void* sink) {
  std::lock_guard lock(mutex_);
  const DWORD cookie = nextCookie_++;
  subscriptions_.push_back(Subscription{cookie, type, sink});
  return cookie;
}

HRESULT EventHub::Unadvise(DWORD cookie) {
  std::unique_lock lock(mutex_);
  auto it = std::find_if(subscriptions_.begin(), subscriptions_.end(),
                         [&](const Subscription& s) { return s.cookie == cookie && !s.removed; });
  if (it == subscriptions_.end()) return CONNECT_E_NOCONNECTION;
  Subscription* subscription = &*it;
  subscription->removed = true;
  const auto ownCalls = static_cast<int>(tInsideCallbacks.Count(subscription));
  ++subscription->claims;  // keeps it listed while this call waits
  idle_.wait(lock, [&] { return subscription->inside == ownCalls; });
  ReleaseLocked(subscription);
  return S_OK;
}

std::vector<EventHub::Subscription*> EventHub::Enter(std::type_index type) {
  std::lock_guard lock(mutex_);
  std::vector<Subscription*> listed;
  for (Subscription& s : subscriptions_) {
    if (s.type == type && !s.removed) {
      ++s.claims;
      listed.push_back(&s);
    }
  }
  return listed;
}

bool EventHub::Begin(Subscription* subscription) {
  std::lock_guard lock(mutex_);
  if (subscription->removed) {
    ReleaseLocked(subscription);
    return false;
  }
  ++subscription->inside;
  tInsideCallbacks.Push(subscription);
  return true;
}

void EventHub::End(Subscription* subscription) {
  std::lock_guard lock(mutex_);
  --subscription->inside;
  tInsideCallbacks.Erase(subscription);
  ReleaseLocked(subscription);
  idle_.notify_all();
}

void EventHub::ReleaseLocked(Subscription* subscription) {
  --subscription->claims;
  if (subscription->claims == 0 && subscription->removed && subscription->inside == 0) {
    subscriptions_.remove_if([&](const Subscription& s) { return &s == subscription; });
  }
}

}  // namespace mbn::backend
