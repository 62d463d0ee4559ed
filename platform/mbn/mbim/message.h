// MBIM control messages: encoding and decoding only (no I/O, no clock). All integers are
// little-endian; every message starts with the 12-byte header (type, length, transaction id),
// command and command-done messages continue with the 8-byte fragment header.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/mbn/mbim/uuid.h"

namespace mbn::mbim {

using Bytes = std::vector<std::uint8_t>;

enum MessageType : std::uint32_t {
  kOpenMsg = 0x00000001,
  kCloseMsg = 0x00000002,
  kCommandMsg = 0x00000003,
  kHostErrorMsg = 0x00000004,
  kOpenDone = 0x80000001,
  kCloseDone = 0x80000002,
  kCommandDone = 0x80000003,
  kFunctionErrorMsg = 0x80000004,
  kIndicateStatusMsg = 0x80000007,
};

enum CommandType : std::uint32_t {
  kQuery = 0,
  kSet = 1,
};

// Error codes of FUNCTION_ERROR_MSG.
enum ProtocolError : std::uint32_t {
  kErrorTimeoutFragment = 1,
  kErrorFragmentOutOfSequence = 2,
  kErrorLengthMismatch = 3,
  kErrorDuplicatedTid = 4,
  kErrorNotOpened = 5,
  kErrorUnknown = 6,
  kErrorCancel = 7,
  kErrorMaxTransfer = 8,
};

inline constexpr std::size_t kHeaderSize = 12;
inline constexpr std::size_t kFragmentHeaderSize = 8;
// Header, fragment header, service UUID, CID, command type (or status), buffer length.
inline constexpr std::size_t kCommandHeaderSize = 48;
inline constexpr std::size_t kCommandDoneHeaderSize = 48;
inline constexpr std::size_t kFunctionErrorSize = 16;

struct Header {
  std::uint32_t type = 0;
  std::uint32_t length = 0;
  std::uint32_t transactionId = 0;
};

struct Fragment {
  std::uint32_t total = 1;
  std::uint32_t current = 0;
};

struct Command {
  std::uint32_t transactionId = 0;
  Fragment fragment;
  Uuid service{};
  std::uint32_t cid = 0;
  std::uint32_t commandType = kQuery;
  Bytes information;
};

struct CommandDone {
  std::uint32_t transactionId = 0;
  Fragment fragment;
  Uuid service{};
  std::uint32_t cid = 0;
  std::uint32_t status = 0;
  Bytes information;
};

struct FunctionError {
  std::uint32_t transactionId = 0;
  std::uint32_t errorStatusCode = kErrorUnknown;
};

Bytes Encode(const Command& message);
Bytes Encode(const CommandDone& message);
Bytes Encode(const FunctionError& message);

// A decoded value, or why the bytes are not one.
template <class T>
using Decoded = std::variant<T, std::string>;

template <class T>
bool Ok(const Decoded<T>& decoded) {
  return std::holds_alternative<T>(decoded);
}

// Reads the header of the first 12 bytes; the text tells why when there are fewer.
Decoded<Header> DecodeHeader(std::span<const std::uint8_t> bytes);

// The bytes must be exactly one single-fragment message of the type: its length field equal
// to the bytes given, and the information buffer filling the rest.
Decoded<Command> DecodeCommand(std::span<const std::uint8_t> bytes);
Decoded<CommandDone> DecodeCommandDone(std::span<const std::uint8_t> bytes);
Decoded<FunctionError> DecodeFunctionError(std::span<const std::uint8_t> bytes);

}  // namespace mbn::mbim
