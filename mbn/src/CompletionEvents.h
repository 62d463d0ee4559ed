// The named completion events of the device-services path. The sink signals them and the
// extension waits on them; both open them by name. They are local to the process: nothing
// outside it waits on them, so one process's completions never end another's waits.
#pragma once

#include <string_view>

#include "platform/types.h"

namespace Korvo::Ostrand {

inline constexpr std::string_view kOpenCommandSessionCompleteEvent = "hOpenCommandSessionCompleteEvent";
inline constexpr std::string_view kSetCommandCompleteEvent = "hSetCommandCompleteEvent";
inline constexpr std::string_view kCloseCommandSessionCompleteEvent = "hCloseCommandSessionCompleteEvent";
inline constexpr std::string_view kOpenDataSessionCompleteEvent = "hOpenDataSessionCompleteEvent";
inline constexpr std::string_view kCloseDataSessionCompleteEvent = "hCloseDataSessionCompleteEvent";

// A manual-reset event, not signalled when first made; every opener of a name gets the same
// event. Each open is balanced by CloseCompletionEvent; the last close frees it.
HANDLE OpenCompletionEvent(std::string_view name);
void CloseCompletionEvent(HANDLE event);

}  // namespace Korvo::Ostrand
