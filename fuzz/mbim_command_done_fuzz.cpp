// The COMMAND_DONE replies the MBIM interface library reads back from the vendor pass-through:
// the information buffer it hands on lies inside the reply, and every status maps to a code.
#include <cstddef>
#include <cstdint>
#include <span>

#include "mbim/src/raw_mbim.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const BYTE> reply(data, size);
  const auto done = tarnwell::ReadCommandDone(reply);
  if (!done) return 0;
  const BYTE* begin = done->information.data();
  if (!done->information.empty() && (begin < data + tarnwell::kMbimHeaderBytes || begin + done->information.size() > data + size)) {
    __builtin_trap();
  }
  volatile BYTE sink = 0;
  for (BYTE b : done->information) sink = sink ^ b;  // every byte handed on is readable
  if (tarnwell::MbimStatusToHResult(done->status) == 0 && done->status != 0) __builtin_trap();
  return 0;
}
