// The set-command payloads of the trace service (command 1), little-endian.
#pragma once

#include <optional>
#include <string>

#include "platform/mbn/api/types.h"

namespace Korvo::Ostrand {

inline constexpr int kTraceLevelCommand = 255;
// The trace command is copied into a buffer of this size, its terminator included.
inline constexpr std::size_t kTraceCommandBufferBytes = 1024;

// Level L other than 255: the low 8 bits of L and three zero bytes. Level 255: u32 255, u32 n,
// then the n UTF-8 bytes of the command after its first "=" (all of it without one). Nullopt
// when the command's UTF-8 form does not fit the buffer.
std::optional<mbn::Bytes> BuildTraceStartPayload(int level, const std::u16string& command);
mbn::Bytes TraceStopPayload();

}  // namespace Korvo::Ostrand
