/*
 * Builds the trace service's start and stop payloads. A start is either a bare level in four bytes
 * or, for level 255, a counted command argument.
 */
#include "TracePayload.h"

#include "platform/text/codec.h"

namespace Korvo::Ostrand {
namespace {

void PutU32(mbn::Bytes& bytes, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<BYTE>(value >> (8 * i)));
}

}  // namespace

std::optional<mbn::Bytes> BuildTraceStartPayload(int level, const std::u16string& command) {
  mbn::Bytes payload;
  if (level != kTraceLevelCommand) {
    payload = {static_cast<BYTE>(level & 0xFF), 0, 0, 0};
    return payload;
  }
  const std::string utf8 = platform::text::Utf16ToUtf8(command);
  // The limit applies to the whole command, though only the part after "=" is sent: 1023 bytes
  // fit, 1024 do not.
  if (utf8.size() + 1 > kTraceCommandBufferBytes) return std::nullopt;
  // Counted in bytes of what is sent, so a command with non-ASCII text keeps its length right.
  const std::size_t equals = utf8.find('=');
  const std::string argument = equals == std::string::npos ? utf8 : utf8.substr(equals + 1);
  // For "a=xy" the payload is FF 00 00 00, 02 00 00 00, 78 79.
  PutU32(payload, kTraceLevelCommand);
  PutU32(payload, static_cast<std::uint32_t>(argument.size()));
  payload.insert(payload.end(), argument.begin(), argument.end());
  return payload;
}

// The same four bytes as a start with level 0.
mbn::Bytes TraceStopPayload() { return mbn::Bytes(4, 0); }

}  // namespace Korvo::Ostrand
