#include "platform/mbn/mbim/stream.h"

#include "platform/mbn/mbim/message.h"

namespace mbn::mbim {
namespace {

// The smallest length a message of a known type can have; 12 for types this reader does not
// know, whose body it cannot judge.
std::size_t MinimumLength(std::uint32_t type) {
  switch (type) {
    case kCommandMsg:
    case kCommandDone:
      return kCommandHeaderSize;
    case kFunctionErrorMsg:
    case kHostErrorMsg:
      return kFunctionErrorSize;
    default:
      return kHeaderSize;
  }
}

}  // namespace

Frame NextFrame(std::span<const std::uint8_t> buffer, std::size_t maxMessageSize) {
  const auto header = DecodeHeader(buffer);
  if (!Ok(header)) {
    return Frame{Frame::kIncomplete, kHeaderSize, {}};
  }
  const Header& h = std::get<Header>(header);
  if (h.length < MinimumLength(h.type)) {
    return Frame{Frame::kInvalid, 0,
                 "length field " + std::to_string(h.length) + " is below the " +
                     std::to_string(MinimumLength(h.type)) + " bytes of its message type"};
  }
  if (h.length > maxMessageSize) {
    return Frame{Frame::kInvalid, 0,
                 "length field " + std::to_string(h.length) + " exceeds the largest message of " +
                     std::to_string(maxMessageSize) + " bytes"};
  }
  if (buffer.size() < h.length) {
    return Frame{Frame::kIncomplete, h.length, {}};
  }
  return Frame{Frame::kComplete, h.length, {}};
}

}  // namespace mbn::mbim
