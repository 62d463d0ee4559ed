// The core-dump settings handle is cut from whatever the modem answers to the open command: the
// handle never reaches past the reply and never exceeds its ten characters.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "at_tool/src/sequences.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view reply(reinterpret_cast<const char*>(data), size);
  const dobrisk::HandleField field = dobrisk::ParseSettingsHandle(reply);
  if (field.handle.size() > dobrisk::kHandleFieldMax - dobrisk::kHandleOffset) __builtin_trap();
  if (!field.handle.empty() && reply.find(field.handle) == std::string_view::npos) __builtin_trap();
  return 0;
}
