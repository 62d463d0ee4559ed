// The IEEE 802.3 CRC-32 that protects GTI commands (reflected, polynomial 0xEDB88320, initial
// value 0xFFFFFFFF, final complement).
#pragma once

#include <cstdint>

std::uint32_t KALVEX_compute_crc32(const unsigned char* data, std::uint32_t length);
// Writes the CRC least significant byte first.
void gti_com_compute_crc32(const unsigned char* data, std::uint32_t length, unsigned char* output);
