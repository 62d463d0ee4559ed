/*
 * Splits a block into number, data and checksum by position alone. Each function checks the length
 * first, so short input gives a failed check or an empty result.
 */
#include "coredump/src/frame.h"

#include "coredump/src/crc16.h"
#include "coredump/src/file_names.h"

namespace cadrelle::frame {

int DataSize(std::uint8_t first) {
  switch (first) {
    case 0x01: return 128;
    case 0x02: return 1024;
    case 0x03: return 10240;
    case 0x05: return 24576;
    default: return 0;
  }
}

bool NumberIs(std::span<const std::uint8_t> block, std::uint8_t number) {
  // Number 1 must come with complement 254, and number 0 with 255.
  return block.size() >= kOverhead && block[1] == number && block[2] == static_cast<std::uint8_t>(255 - number);
}

std::span<const std::uint8_t> Data(std::span<const std::uint8_t> block) {
  if (block.size() < kOverhead) return {};
  // Three bytes precede the data and two follow: a 133-byte block yields 128.
  return block.subspan(3, block.size() - kOverhead);
}

CrcCheck CheckCrc(std::span<const std::uint8_t> block) {
  CrcCheck check;
  if (block.size() < kOverhead) return check;
  check.computed = CalcCrc16(Data(block));
  check.receivedHigh = block[block.size() - 2];
  check.receivedLow = block[block.size() - 1];
  // The high byte comes first: 0x12 then 0x34 means 0x1234.
  check.ok = check.computed == ((check.receivedHigh << 8) | check.receivedLow);
  return check;
}

Header ReadHeader(std::span<const std::uint8_t> data) {
  Header header;
  if (data.size() >= 128 && data[126] == 0 && data[127] != 0) header.capability = data[127];
  header.fileName = HeaderFileName(data);
  return header;
}

}  // namespace cadrelle::frame
