// The request pattern for queries that may answer E_PENDING: the call, and after the
// completion event the same call again on the object the event left in the cache.
#pragma once

#include "mbim/src/log.h"
#include "mbim/src/request.h"

namespace tarnwell {

// call(objects) makes the platform call on the cached objects; `completion` is the request's
// event, already reset or not as the request wants. `trace` is logged after S_OK or E_PENDING
// (with 0 as request id where the format wants one). The final code (S_OK only on success).
template <class Call>
HRESULT CallThenRecall(const EventRef& completion, WaitKind kind, const char16_t* trace, Call call) {
  HRESULT hr = call(Objects());
  if (hr == S_OK || hr == E_PENDING) LogMessage(kTrace, false, trace, 0);
  if (hr == E_PENDING) {
    hr = WaitForCompletion(completion, kind);
    if (hr == S_OK) hr = call(Objects());
  }
  return hr;
}

// The usual query: its completion event is reset first, so only a completion after the call
// ends the wait.
template <class Call>
HRESULT QueryWithRecall(EventId event, WaitKind kind, const char16_t* trace, Call call) {
  return CallThenRecall(ResetBeforeCall(event), kind, trace, call);
}

// Register-mode, signal and provider queries leave their event as it is: every change
// notification sets it (the signal event also starts signalled), so a change seen since the
// last wait lets a pending answer be asked again at once, and the signal callback's gate stays
// open after an immediate answer.
template <class Call>
HRESULT QueryWithoutReset(EventId event, WaitKind kind, const char16_t* trace, Call call) {
  return CallThenRecall(Event(event), kind, trace, call);
}

// A request whose result is the status its completion stores: waits after S_OK and E_PENDING.
template <class Call>
HRESULT RequestWithStatus(EventId event, WaitKind kind, const char16_t* trace, Call call) {
  const EventRef completion = ResetBeforeCall(event);
  ULONG requestId = 0;
  HRESULT hr = call(Objects(), &requestId);
  if (hr == S_OK || hr == E_PENDING) {
    LogMessage(kTrace, false, trace, requestId);
    hr = WaitForCompletion(completion, kind);
    if (hr == S_OK) hr = StoredStatus();
  }
  return hr;
}

}  // namespace tarnwell
