#include "util/crc32.h"

#include <zlib.h>

// zlib's routine computes the same CRC (same polynomial, initial value and final complement)
// several words at a time, where the plain table loop takes one byte per lookup.
std::uint32_t KALVEX_compute_crc32(const unsigned char* data, std::uint32_t length) {
  return static_cast<std::uint32_t>(crc32(0, data, length));
}

void gti_com_compute_crc32(const unsigned char* data, std::uint32_t length, unsigned char* output) {
  const std::uint32_t crc = KALVEX_compute_crc32(data, length);
  for (int i = 0; i < 4; ++i) output[i] = static_cast<unsigned char>(crc >> (8 * i));
}
