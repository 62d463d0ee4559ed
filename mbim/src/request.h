// Pieces of the request pattern every waiting export follows: bind, reset the completion
// event, call, wait with the time-out of the request kind, take the result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "mbim/src/library_state.h"

namespace tarnwell {

inline constexpr HRESULT RPC_E_CHANGED_MODE = static_cast<HRESULT>(0x80010106u);
inline constexpr HRESULT kWaitTimedOut = static_cast<HRESULT>(0x80070102u);  // HRESULT_FROM_WIN32(258)
inline constexpr HRESULT kWaitFailed = static_cast<HRESULT>(0xFFFFFFFFu);
inline constexpr HRESULT kNotSupported = 50;  // ERROR_NOT_SUPPORTED as a plain number
inline constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490u);

// Step 1: ConnectInterface with a null id taken as the empty one.
HRESULT Bind(const char16_t* interfaceId);

// Waits on the event with the time-out of the kind: S_OK, 0x80070102 on time-out, 0xFFFFFFFF
// when the wait failed (also for an event that does not exist).
HRESULT WaitForCompletion(const EventRef& event, WaitKind kind);

// The status the last completion stored.
HRESULT StoredStatus();

// Copies text into a fixed entry of `units` UTF-16 units, cut to fit and always terminated.
void CopyText(char16_t* entry, std::size_t units, std::u16string_view text);

std::u16string TextOf(const char16_t* text);  // null gives the empty text

}  // namespace tarnwell
