// Lines from the modem, classified for routing: whatever the bytes, the answer points inside the
// line and names a channel that exists, and a final response is one of the texts that end an
// answer. Byte 0 picks the waiting channel, bytes 1-2 the multiplexing channels; the rest is the
// line.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "segment/shared_layout.h"
#include "transport/reply_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::uint32_t waiting = data[0] % (kalvex::kChannels + 1);  // kNoWaitingChannel included
  const std::uint32_t muxMask = data[1] | (static_cast<std::uint32_t>(data[2]) << 8);
  const std::string_view line(reinterpret_cast<const char*>(data + 3), size - 3);
  const kalvex::ReplyLine r = kalvex::ClassifyReplyLine(line, waiting, muxMask);
  if (r.textStart > line.size()) __builtin_trap();
  if (!r.followsMessage && r.channel >= kalvex::kChannels) __builtin_trap();
  if (r.emptyText && !r.muxed) __builtin_trap();
  const bool final = r.kind == kalvex::kStateFinal;
  if (final != (r.verdict == kalvex::kFinalOk || r.verdict == kalvex::kFinalError)) __builtin_trap();
  if (r.emptyText && !final) __builtin_trap();
  if (final && !r.emptyText) {
    // Only OK, ERROR and the equipment and message-service errors end an answer with text.
    const std::string_view text = line.substr(r.textStart);
    const bool ok = text == "OK\r\n" || text == "OK\r\r\n";
    const bool error = text == "ERROR\r\n" || text == "ERROR\r\r\n";
    const bool equipment = text.starts_with("+CME ERROR:") || text.starts_with("+CMS ERROR:");
    if (r.verdict == kalvex::kFinalOk ? !ok : !(error || equipment)) __builtin_trap();
  }
  return 0;
}
