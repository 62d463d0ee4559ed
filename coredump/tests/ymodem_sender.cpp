/*
 * Plays the sending side of YMODEM on one descriptor. SendFile builds on SendHeader and SendBlock,
 * which put whole frames through SendRaw, and reads each answer with Expect before it goes on. The
 * caller must have taken the receiver's opening 'C' first. An unexpected answer comes back as
 * false with a text, while a failed write throws. The CRC is worked out here separately, so the
 * receiver is not measured against its own code.
 */
#include "coredump/tests/ymodem_sender.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <system_error>

namespace cadrelle::testing {

std::size_t BlockDataSize(std::uint8_t type) {
  switch (type) {
    case kSoh: return 128;
    case kStx: return 1024;
    case kStx10k: return 10240;
    case kStx24k: return 24576;
    default: throw std::invalid_argument("not a block type");
  }
}

// Bit by bit, straight from the polynomial.
std::uint16_t Crc16Xmodem(const Bytes& data) {
  std::uint16_t crc = 0;
  for (std::uint8_t byte : data) {
    crc ^= static_cast<std::uint16_t>(byte << 8);
    for (int bit = 0; bit < 8; ++bit) {
      // For the single byte 0x01 the value starts as 0x0100, reaches 0x8000 after seven shifts,
      // and the eighth drops the top bit and leaves 0x1021.
      crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

Bytes PaddedTo(const Bytes& content, std::uint8_t type) {
  const std::size_t size = BlockDataSize(type);
  Bytes padded = content;
  // Rounds up to whole blocks: 1000 bytes become 1024 for kStx, while an exact multiple, or
  // nothing at all, gets no padding.
  padded.resize((content.size() + size - 1) / size * size, kPadding);
  return padded;
}

std::optional<std::uint8_t> YmodemSender::Receive(int timeoutMs) {
  pollfd watched{descriptor_, POLLIN, 0};
  // A time-out, a poll error and a failed read all look the same to the caller: no byte.
  if (::poll(&watched, 1, timeoutMs) <= 0) return std::nullopt;
  std::uint8_t byte = 0;
  return ::read(descriptor_, &byte, 1) == 1 ? std::optional<std::uint8_t>(byte) : std::nullopt;
}

// The time limit applies to each byte, not to the whole. A short result means the line went quiet.
Bytes YmodemSender::ReceiveBytes(std::size_t count, int timeoutMs) {
  Bytes got;
  while (got.size() < count) {
    const auto byte = Receive(timeoutMs);
    if (!byte) break;
    got.push_back(*byte);
  }
  return got;
}

void YmodemSender::SendRaw(const Bytes& bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t put = ::write(descriptor_, bytes.data() + sent, bytes.size() - sent);
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && errno == EAGAIN) {
      pollfd watched{descriptor_, POLLOUT, 0};
      ::poll(&watched, 1, 1000);
      continue;
    }
    if (put < 0) throw std::system_error(errno, std::generic_category(), "sender write");
    sent += static_cast<std::size_t>(put);
  }
}

void YmodemSender::SendBlock(std::uint8_t type, std::uint8_t number, const Bytes& data, BlockFault fault) {
  Bytes block = data;
  block.resize(BlockDataSize(type), kPadding);
  std::uint16_t crc = Crc16Xmodem(block);
  // Flips one bit in each of the two CRC bytes.
  if (fault == BlockFault::kBadCrc) crc ^= 0x0101;
  const std::uint8_t complement = static_cast<std::uint8_t>(255 - number);
  // The complement is still that of the right number, so a changed number no longer matches it.
  Bytes frame{type, fault == BlockFault::kWrongNumber ? static_cast<std::uint8_t>(number + 5) : number, complement};
  frame.insert(frame.end(), block.begin(), block.end());
  frame.push_back(static_cast<std::uint8_t>(crc >> 8));
  frame.push_back(static_cast<std::uint8_t>(crc & 0xFF));
  SendRaw(frame);
}

void YmodemSender::SendHeader(const std::string& name, std::optional<std::uint8_t> capability, std::uint8_t type) {
  // Filled with zeros, not kPadding, so that the name ends in a NUL. The name must fit into the
  // block's data.
  Bytes data(BlockDataSize(type), 0);
  std::copy(name.begin(), name.end(), data.begin());
  if (capability) data[127] = *capability;
  SendBlock(type, 0, data);
}

bool YmodemSender::Expect(std::uint8_t wanted, const char* what, std::string* failure) {
  const auto got = Receive();
  if (got == wanted) return true;
  *failure = std::string("expected ") + what + ", got " + (got ? std::to_string(*got) : std::string("nothing"));
  return false;
}

bool YmodemSender::SendFile(const std::string& name, const Bytes& content, std::uint8_t type, bool firstFile,
                            std::optional<std::uint8_t> capability, std::uint8_t* letter, std::string* failure) {
  SendHeader(name, capability);
  if (!Expect(kAck, "ACK of the header", failure)) return false;
  if (firstFile) {
    const auto got = Receive();
    if (!got) {
      *failure = "no letter after the header ACK";
      return false;
    }
    if (letter != nullptr) *letter = *got;
  }
  const std::size_t size = BlockDataSize(type);
  std::uint8_t number = 1;
  // The number wraps from 255 to 0 by itself. Empty content sends no block and goes straight to
  // EOT.
  for (std::size_t offset = 0; offset < content.size(); offset += size, ++number) {
    const auto end = content.begin() + static_cast<std::ptrdiff_t>(std::min(content.size(), offset + size));
    SendBlock(type, number, Bytes(content.begin() + static_cast<std::ptrdiff_t>(offset), end));
    if (!Expect(kAck, "ACK of a data block", failure)) return false;
  }
  SendEot();
  if (!Expect(kNak, "NAK of the first EOT", failure)) return false;
  SendEot();
  // Also takes the 'C' that invites the next header, so that SendFile or EndBatch can follow
  // directly.
  return Expect(kAck, "ACK of the second EOT", failure) && Expect('C', "C after it", failure);
}

bool YmodemSender::EndBatch(std::string* failure) {
  SendHeader("");
  return Expect(kAck, "ACK of the empty header", failure);
}

}  // namespace cadrelle::testing
