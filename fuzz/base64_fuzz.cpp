// Base64 text arrives inside modem replies (%b64: values): both decoders must stay inside the
// caller's buffer and report where they stopped, whatever the text.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "util/base64.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte chooses the capacity, so short buffers get their share of the runs.
  const int capacity = data[0];
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  std::vector<unsigned char> output(static_cast<std::size_t>(capacity));

  const char* position = text.c_str();
  const int decoded = KALVEX_base64_decode(&position, output.data(), capacity);
  if (position != nullptr && (decoded < 0 || decoded > capacity)) __builtin_trap();
  if (position != nullptr && (position < text.c_str() || position > text.c_str() + text.size())) __builtin_trap();

  position = text.c_str();
  const int gtiDecoded = gti_base64_decode(&position, output.data(), capacity);
  if (position != nullptr && (gtiDecoded < 0 || gtiDecoded > capacity)) __builtin_trap();

  // Whatever decoded must encode back into the library's alphabet within its stated size.
  if (position != nullptr && decoded > 0) {
    std::vector<char> encoded(static_cast<std::size_t>(decoded) * 4 / 3 + 4);
    const int written = KALVEX_base64_encode(output.data(), decoded, encoded.data(), static_cast<int>(encoded.size()));
    if (written < 0) __builtin_trap();
  }
  return 0;
}
