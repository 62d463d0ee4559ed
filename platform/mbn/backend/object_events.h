// Building blocks of the objects' operations: the jobs that deliver a notification or a
// completion to the advised sinks on a platform thread.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/mbn/backend/modem_core.h"
#include "platform/mbn/backend/objects.h"
#include "platform/text/codec.h"

namespace mbn::backend {

template <class Object>
using ObjectOf = std::shared_ptr<Object> (ModemCore::*)(InterfaceState&);

// A change notification (one object argument), for ModemCore::Query.
template <class Sink, class Object, class Api>
std::function<void(std::uint64_t)> Notification(std::shared_ptr<ModemCore> core, Origin origin, ObjectOf<Object> of,
                                                HRESULT (Sink::*method)(const std::shared_ptr<Api>&)) {
  return [core, origin, of, method](std::uint64_t) {
    core->DeliverObjectEvent<Sink, Object>(
        origin, of, [method](Sink* sink, const std::shared_ptr<Object>& object) { (sink->*method)(object); });
  };
}

// A completion (object, request id, status) after apply changed the state, followed by the
// change notification `then` when one is given.
template <class Sink, class Object, class Api>
std::function<void(ULONG)> Completion(std::shared_ptr<ModemCore> core, Origin origin, ObjectOf<Object> of,
                                      HRESULT (Sink::*method)(const std::shared_ptr<Api>&, ULONG, HRESULT),
                                      HRESULT status, std::function<void(InterfaceState&)> apply = nullptr,
                                      HRESULT (Sink::*then)(const std::shared_ptr<Api>&) = nullptr) {
  return [=](ULONG requestID) {
    if (apply && SUCCEEDED(status)) {
      core->Read(origin, [&](InterfaceState& state) {
        apply(state);
        return S_OK;
      });
    }
    core->DeliverObjectEvent<Sink, Object>(origin, of, [&](Sink* sink, const std::shared_ptr<Object>& object) {
      (sink->*method)(object, requestID, status);
    });
    if (then != nullptr && SUCCEEDED(status)) {
      core->DeliverObjectEvent<Sink, Object>(
          origin, of, [&](Sink* sink, const std::shared_ptr<Object>& object) { (sink->*then)(object); });
    }
  };
}

// A plan from the operation's script: its immediate result and the completion.
inline Plan PlanFor(ModemCore& core, InterfaceState& state, const std::string& operation,
                    const std::function<std::function<void(ULONG)>(const scenario::OpScript&)>& completion) {
  Plan plan;
  plan.result = core.Answer(state, operation, &plan.script);
  plan.complete = completion(plan.script);
  return plan;
}

inline JournalEntry Entry(const std::string& operation, const std::u16string& service = {},
                          std::optional<ULONG> cid = std::nullopt, const Bytes* payload = nullptr) {
  JournalEntry entry;
  entry.operation = operation;
  entry.service = service.empty() ? "-" : platform::text::Utf16ToUtf8(service);
  entry.cid = cid;
  entry.payloadHex = payload != nullptr ? HexOf(*payload) : "-";
  return entry;
}

inline Bytes Utf8Bytes(const std::u16string& text) {
  const std::string utf8 = platform::text::Utf16ToUtf8(text);
  return Bytes(utf8.begin(), utf8.end());
}

}  // namespace mbn::backend
