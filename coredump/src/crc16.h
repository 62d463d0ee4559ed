// The block checksum of the dump protocol: CRC-16/XMODEM (polynomial 0x1021, initial 0,
// no reflection, no final XOR) over the data bytes only.
#pragma once

#include <cstdint>
#include <span>

namespace cadrelle {

std::uint16_t CalcCrc16(std::span<const std::uint8_t> data);

}  // namespace cadrelle
