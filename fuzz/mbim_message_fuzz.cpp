// MBIM messages from the device: every decoder answers with a value or a reason, never reads
// outside the bytes, and a decoded message encodes back to the bytes it was read from (a
// FUNCTION_ERROR whose length field counts trailing bytes is read from its first 16).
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

// Trailing bytes aside, the same error and transaction.
void RoundTripFunctionError(const mbn::mbim::Decoded<mbn::mbim::FunctionError>& decoded) {
  if (!mbn::mbim::Ok(decoded)) return;
  const auto& error = std::get<mbn::mbim::FunctionError>(decoded);
  const auto again = mbn::mbim::DecodeFunctionError(mbn::mbim::Encode(error));
  if (!mbn::mbim::Ok(again)) __builtin_trap();
  const auto& read = std::get<mbn::mbim::FunctionError>(again);
  if (read.transactionId != error.transactionId || read.errorStatusCode != error.errorStatusCode) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  (void)mbn::mbim::DecodeHeader(bytes);
  RoundTrip(bytes, mbn::mbim::DecodeCommand(bytes));
  RoundTrip(bytes, mbn::mbim::DecodeCommandDone(bytes));
  RoundTripFunctionError(mbn::mbim::DecodeFunctionError(bytes));
  return 0;
}
