// The texts the library hands back in its callers' buffers.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

namespace wexbrand {

inline constexpr std::size_t kStatusTextSize = 500;
inline constexpr std::size_t kVersionBufferSize = 1024;

// Fills the buffer without a terminator when the text is that long, as a strncpy of the
// library would.
inline void WriteText(char* buffer, std::size_t size, std::string_view text) {
  if (buffer == nullptr) return;
  const std::size_t length = std::min(text.size(), size);
  std::memcpy(buffer, text.data(), length);
  if (length < size) buffer[length] = '\0';
}

inline void WriteStatus(char* status, std::string_view text) { WriteText(status, kStatusTextSize, text); }

}  // namespace wexbrand
