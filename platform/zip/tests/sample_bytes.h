// Inputs for the deflate tests, the same for a given seed on every run.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace platform::zip::test_files {

inline std::uint64_t NextRandom(std::uint64_t& state) {
  state = state * 6364136223846793005u + 1442695040888963407u;
  return state >> 24;
}

// Trace-like lines from a small stock, so matches reach back across any block boundary.
inline std::string TraceLikeBytes(std::size_t size, std::uint64_t seed) {
  std::string bytes;
  bytes.reserve(size + 64);
  std::uint64_t state = seed;
  while (bytes.size() < size) {
    const std::uint64_t value = NextRandom(state);
    bytes += "TRACE frm=" + std::to_string(value % 97) + " ch=" + std::to_string((value >> 8) % 5) + " modem\n";
  }
  bytes.resize(size);
  return bytes;
}

// Bytes deflate cannot shrink.
inline std::string RandomBytes(std::size_t size, std::uint64_t seed) {
  std::string bytes(size, '\0');
  std::uint64_t state = seed;
  for (char& byte : bytes) byte = static_cast<char>(NextRandom(state));
  return bytes;
}

}  // namespace platform::zip::test_files
