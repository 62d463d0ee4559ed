// One line of modem text as the demultiplexer sees it: the channel it belongs to, whether it
// answers the command in flight, and whether it is that command's final response. Pure: the
// demultiplexer applies the answer to the shared records.
#pragma once

#include <cstdint>
#include <string_view>

#include "transport/channel_handle.h"

namespace kalvex {

struct ReplyLine {
  bool prefixed = false;        // starts with "@<d> " or "@<d>,<digit>"
  bool muxed = false;           // prefixed on a multiplexing channel: prefix and transaction id come off
  bool followsMessage = false;  // neither prefixed nor awaited: the message's channel (0 for a first line)
  std::uint32_t channel = 0;
  std::uint32_t kind = kStateIdle;  // kStateIdle, kStateData or kStateFinal
  std::uint32_t verdict = kUnsolicited;
  std::uint32_t tid = 0;
  std::uint32_t textStart = 0;  // offset of the line's text (behind a muxed prefix)
  bool emptyText = false;       // a muxed OK or ERROR carries no text
};

// `line` runs up to and with its '\n'. Bit c of `muxMask` is set when channel c multiplexes;
// `waitingChannel` is the channel whose command is in flight (kNoWaitingChannel for none).
ReplyLine ClassifyReplyLine(std::string_view line, std::uint32_t waitingChannel, std::uint32_t muxMask);

}  // namespace kalvex
