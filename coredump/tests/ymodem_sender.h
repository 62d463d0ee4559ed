// The sending side of the dump protocol, written for the tests from the protocol itself:
// blocks of 128, 1,024, 10,240 or 24,576 data bytes framed as <type> <n> <255-n> <data> <crc hi>
// <crc lo> (CRC-16/XMODEM of the data), EOT, CAN, and a header block carrying the file name and
// an optional capability byte. It plays the device on the far end of a pty.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cadrelle::testing {

using Bytes = std::vector<std::uint8_t>;

enum class BlockFault { kNone, kBadCrc, kWrongNumber };

inline constexpr std::uint8_t kSoh = 0x01;     // 128
inline constexpr std::uint8_t kStx = 0x02;     // 1,024
inline constexpr std::uint8_t kStx10k = 0x03;  // 10,240
inline constexpr std::uint8_t kStx24k = 0x05;  // 24,576
inline constexpr std::uint8_t kEot = 0x04;
inline constexpr std::uint8_t kAck = 0x06;
inline constexpr std::uint8_t kNak = 0x15;
inline constexpr std::uint8_t kCan = 0x18;
inline constexpr std::uint8_t kPadding = 0x1A;

std::size_t BlockDataSize(std::uint8_t type);
std::uint16_t Crc16Xmodem(const Bytes& data);

class YmodemSender {
 public:
  explicit YmodemSender(int descriptor) : descriptor_(descriptor) {}

  // The next byte from the receiver, or nullopt when none came within `timeoutMs`.
  std::optional<std::uint8_t> Receive(int timeoutMs = 10000);
  Bytes ReceiveBytes(std::size_t count, int timeoutMs = 10000);

  void SendRaw(const Bytes& bytes);
  // A block of `type` numbered `number`; `data` is padded with 0x1A to the block size.
  void SendBlock(std::uint8_t type, std::uint8_t number, const Bytes& data, BlockFault fault = BlockFault::kNone);
  // Block 0: the name, a NUL, and at data bytes 126/127 a zero and the capability byte when given.
  void SendHeader(const std::string& name, std::optional<std::uint8_t> capability = std::nullopt,
                  std::uint8_t type = kSoh);
  void SendEot() { SendRaw({kEot}); }
  void SendCancel() { SendRaw({kCan, kCan}); }

  // The whole exchange for one file after the receiver's 'C': header, its ACK with a letter
  // when `firstFile`, the data in blocks of `type`, EOT, NAK, EOT, ACK C. False (with `failure`)
  // when the receiver answers otherwise. `letter` receives the header ACK's letter.
  bool SendFile(const std::string& name, const Bytes& content, std::uint8_t type, bool firstFile,
                std::optional<std::uint8_t> capability, std::uint8_t* letter, std::string* failure);
  // The empty header that ends the batch, and its ACK.
  bool EndBatch(std::string* failure);

 private:
  bool Expect(std::uint8_t wanted, const char* what, std::string* failure);

  int descriptor_;
};

// The received file of `content` sent in blocks of `type`: padded up to a whole block.
Bytes PaddedTo(const Bytes& content, std::uint8_t type);

}  // namespace cadrelle::testing
