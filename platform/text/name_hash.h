// A short, stable stand-in for a text too long or too free to be a file name: its 64-bit FNV-1a
// hash in hexadecimal. The same text gives the same digits in every process and build, so
// processes that never met agree on the name.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform::text {

inline std::uint64_t Fnv1a(std::string_view text) {
  std::uint64_t hash = 0xcbf29ce484222325u;
  for (const unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3u;
  }
  return hash;
}

// `value` in `digits` lower-case hexadecimal digits (its low digits when it has more).
inline std::string HexDigits(std::uint64_t value, std::size_t digits) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out(digits, '0');
  for (std::size_t i = digits; i-- > 0; value >>= 4) out[i] = kDigits[value & 0xF];
  return out;
}

}  // namespace platform::text
