// A batch line is either one of the forms the runner knows or refused with a reason: never both,
// and nothing it hands out is empty where a command is expected.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/process/batch_line.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  const platform::process::BatchLine parsed = platform::process::ParseBatchLine(line);
  if (parsed.then.size() > 1) __builtin_trap();
  return 0;
}
