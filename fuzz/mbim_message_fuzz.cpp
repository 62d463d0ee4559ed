// MBIM messages from the device: every decoder answers with a value or a reason, never reads
// outside the bytes, and a decoded message encodes back to the same bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/mbn/mbim/message.h"

namespace {

template <class T>
void RoundTrip(std::span<const std::uint8_t> bytes, const mbn::mbim::Decoded<T>& decoded) {
  if (!mbn::mbim::Ok(decoded)) return;
  const mbn::mbim::Bytes encoded = mbn::mbim::Encode(std::get<T>(decoded));
  if (encoded.size() != bytes.size() || !std::equal(encoded.begin(), encoded.end(), bytes.begin())) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)mbn::mbim::DecodeHeader(bytes);
  RoundTrip(bytes, mbn::mbim::DecodeCommand(bytes));
  RoundTrip(bytes, mbn::mbim::DecodeCommandDone(bytes));
  RoundTrip(bytes, mbn::mbim::DecodeFunctionError(bytes));
  return 0;
}
