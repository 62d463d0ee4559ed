// Finding message boundaries in a stream of MBIM bytes. The answer tells "a whole message of
// this length is here" from "incomplete, wait for more" and from "invalid: these bytes can
// never start a message, resynchronise".
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mbn::mbim {

// The largest control message a device takes unless it says otherwise.
inline constexpr std::size_t kDefaultMaxControlTransfer = 4096;

struct Frame {
  enum Kind { kComplete, kIncomplete, kInvalid };
  Kind kind = kIncomplete;
  // kComplete: the message's length. kIncomplete: how many bytes are needed at least.
  std::size_t length = 0;
  // kInvalid: why.
  std::string reason;
};

Frame NextFrame(std::span<const std::uint8_t> buffer, std::size_t maxMessageSize = kDefaultMaxControlTransfer);

}  // namespace mbn::mbim
