// The request pattern for queries that may answer E_PENDING: the call, and after the
// completion event the same call again on the object the event left in the cache.
#pragma once

#include "mbim/src/log.h"
#include "mbim/src/request.h"

namespace tarnwell {

// call(objects) makes the platform call on the cached objects. `trace` is logged after S_OK
// or E_PENDING (with 0 as request id where the format wants one). reset: false for the
// requests the Part lists without a reset. The final code (S_OK only on success).
template <class Call>
HRESULT QueryWithRecall(EventId event, WaitKind kind, const char16_t* trace, Call call) {
  const EventRef completion = ResetBeforeCall(event);
  HRESULT hr = call(Objects());
  if (hr == S_OK || hr == E_PENDING) LogMessage(kTrace, false, trace, 0);
  if (hr == E_PENDING) {
    hr = WaitForCompletion(completion, kind);
    if (hr == S_OK) hr = call(Objects());
  }
  return hr;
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
