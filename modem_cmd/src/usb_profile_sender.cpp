/*
 * Carries out one USB-profile command: encode the AT text, call the library, decode the reply.
 * Both failing steps return early with the reason in the result, so a reply is filled in only
 * after a successful call.
 */
#include "modem_cmd/src/usb_profile_sender.h"

#include <vector>

#include "modem_cmd/src/usb_profile_payload.h"
#include "platform/text/format.h"

namespace quorvanecmd {

UsbProfileExchange SetUsbProfile(TarnwellBinding& tarnwell, const std::u16string& interfaceId,
                                 const std::string& atText) {
  UsbProfileExchange exchange;
  const std::optional<std::vector<BYTE>> payload = EncodeUsbProfileCommand(atText);
  if (!payload) {
    exchange.result.failure = platform::text::Format(
        "the USB profile text of %zu bytes is longer than the %zu the command holds", atText.size(), kMaxAtTextBytes);
    return exchange;
  }
  BYTE reply[kReplyBufferBytes] = {};
  // Goes in as the buffer's capacity and comes back as the length the device sent.
  ULONG replyLength = kReplyBufferBytes;
  if (tarnwell.setCommand == nullptr ||
      !tarnwell.setCommand(interfaceId.c_str(), kUsbProfileServiceId, kServiceCommandId,
                           static_cast<ULONG>(payload->size()), payload->data(), &replyLength, reply)) {
    exchange.result.failure = "the USB-profile command failed" + LastMbimErrorText(tarnwell);
    return exchange;
  }
  // The library reports the length the device sent, which may exceed what the buffer holds.
  const std::size_t received = replyLength < kReplyBufferBytes ? replyLength : kReplyBufferBytes;
  // May stay empty although the command succeeded, when no more than the four length bytes
  // arrived.
  exchange.reply = DecodeUsbProfileReply(reply, received);
  exchange.result.succeeded = true;
  return exchange;
}

}  // namespace quorvanecmd
