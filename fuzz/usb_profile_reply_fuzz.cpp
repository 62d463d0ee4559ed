// The modem's answer to a USB-profile command claims its own length: the text taken from it is
// bounded by the bytes that arrived, whatever the claim.
#include <cstddef>
#include <cstdint>

#include "modem_cmd/src/usb_profile_payload.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = quorvanecmd::DecodeUsbProfileReply(reinterpret_cast<const BYTE*>(data), size);
  if (text && text->size() > size) __builtin_trap();
  return 0;
}
