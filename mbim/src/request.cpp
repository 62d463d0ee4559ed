/*
 * Supplies the common steps of a waiting request: binding, waiting on a completion event, reading
 * the stored status and moving text across the C interface.
 */
#include "mbim/src/request.h"

#include <algorithm>

#include "platform/sync/wait.h"
#include "platform/text/codec.h"

namespace tarnwell {

HRESULT Bind(const char16_t* interfaceId) { return ConnectInterface(interfaceId != nullptr ? interfaceId : u""); }

HRESULT WaitForCompletion(const EventRef& event, WaitKind kind) {
  if (!event) return kWaitFailed;
  // The time-out is read once as the wait begins, so SetWaitTimeout affects later waits but not
  // one under way.
  const DWORD result = platform::sync::WaitForSingleObject(event.get(), State().timeouts[kind].load());
  if (result == WAIT_OBJECT_0) return S_OK;
  if (result == WAIT_TIMEOUT) return kWaitTimedOut;
  return kWaitFailed;
}

HRESULT StoredStatus() {
  LibraryState& state = State();
  std::lock_guard guard(state.lock);
  return state.stores.mbnStatus;
}

void CopyText(char16_t* entry, std::size_t units, std::u16string_view text) {
  if (entry == nullptr || units == 0) return;
  // One unit is kept for the terminator: with 5 units, "abcdef" becomes "abcd". The zero check
  // above keeps units - 1 from wrapping.
  const std::size_t count = std::min(text.size(), units - 1);
  std::copy_n(text.begin(), count, entry);
  entry[count] = u'\0';
}

std::u16string TextOf(const char16_t* text) {
  return text != nullptr ? std::u16string(text, platform::text::WideLength(text)) : std::u16string();
}

}  // namespace tarnwell
