// The advised sinks of every event interface, in place of connection points. Deliver calls
// each sink of one interface outside the hub's lock; Unadvise waits until no other thread is
// inside a callback to that sink, so its owner may delete it afterwards. A sink may unadvise
// itself (or another) from within a callback.
#pragma once

#include <condition_variable>
#include <list>
#include <mutex>
#include <typeindex>
#include <vector>

#include "platform/mbn/api/types.h"

namespace mbn::backend {

class EventHub {
 public:
  template <class Sink>
  HRESULT Advise(Sink* sink, DWORD* cookie) {
    if (sink == nullptr || cookie == nullptr) return E_POINTER;
    *cookie = Add(std::type_index(typeid(Sink)), sink);
    return S_OK;
  }

  HRESULT Unadvise(DWORD cookie);

  // Calls call(sink) for every sink of the type advised when the delivery starts.
  template <class Sink, class Call>
  void Deliver(Call&& call) {
    for (Subscription* subscription : Enter(std::type_index(typeid(Sink)))) {
      if (Begin(subscription)) {
        call(static_cast<Sink*>(subscription->sink));
        End(subscription);
      }
    }
  }

 private:
  struct Subscription {
    DWORD cookie = 0;
    std::type_index type;
    void* sink = nullptr;
    int claims = 0;    // deliveries that listed it and have not passed it yet
    int inside = 0;    // callbacks running now
    bool removed = false;
  };

  DWORD Add(std::type_index type, void* sink);
  std::vector<Subscription*> Enter(std::type_index type);
  bool Begin(Subscription* subscription);
  void End(Subscription* subscription);
  void ReleaseLocked(Subscription* subscription);

  std::mutex mutex_;
  std::condition_variable idle_;
  std::list<Subscription> subscriptions_;  // stable addresses while claimed
  DWORD nextCookie_ = 1;
};

}  // namespace mbn::backend
