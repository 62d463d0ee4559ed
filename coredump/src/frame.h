// The dump protocol's frames as bytes: block sizes by first byte, block-number and checksum
// checks, and what a header block says. Pure: the receiver reads the port and logs.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace cadrelle::frame {

inline constexpr std::uint8_t kEot = 0x04;
// Block number, its complement, and the two CRC bytes around the data.
inline constexpr std::size_t kOverhead = 5;

// Data bytes of a block by its first byte; 0 for anything else.
int DataSize(std::uint8_t first);

// A whole block: first byte, number, complement, data, CRC high, CRC low. Checks take a span
// of the block's length; a span shorter than kOverhead never passes.
bool NumberIs(std::span<const std::uint8_t> block, std::uint8_t number);

struct CrcCheck {
  bool ok = false;
  std::uint16_t computed = 0;
  std::uint8_t receivedHigh = 0;
  std::uint8_t receivedLow = 0;
};
CrcCheck CheckCrc(std::span<const std::uint8_t> block);

// The data bytes of a block (empty for a span shorter than kOverhead).
std::span<const std::uint8_t> Data(std::span<const std::uint8_t> block);

struct Header {
  // Data byte 127 when byte 126 is 0 and 127 is not: bit 0 mode S, bit 1 mode T, bit 2 CRC skip.
  std::optional<std::uint8_t> capability;
  std::string fileName;  // as sent (not made safe); empty ends the batch
};
Header ReadHeader(std::span<const std::uint8_t> data);

}  // namespace cadrelle::frame
