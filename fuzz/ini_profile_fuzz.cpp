// Profile files are edited by hand and by other programs: every line the parser hands out lies
// inside the file's bytes, and a lookup of any name stays inside them too.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/ini/profile_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  const auto lines = platform::ini::ParseProfile(bytes);
  const char* begin = bytes.data();
  const char* end = bytes.data() + bytes.size();
  auto inside = [&](std::string_view part) { return part.empty() || (part.data() >= begin && part.data() + part.size() <= end); };
  for (const auto& line : lines) {
    if (!inside(line.name) || !inside(line.value) || line.next > bytes.size()) __builtin_trap();
  }
  if (!lines.empty()) {
    const auto& first = lines.front();
    const auto value = platform::ini::FindValue(lines, first.name, first.name);
    if (value && !inside(*value)) __builtin_trap();
    if (value) (void)platform::ini::Unquoted(*value);
  }
  return 0;
}
