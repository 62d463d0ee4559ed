/*
 * Turns message structs into little-endian bytes and back. Command and command-done share one
 * encoder and one decoder, as they differ in the type and in the meaning of a single word. Each
 * full decoder first passes CheckFrame, which makes the fixed offsets read afterwards valid;
 * DecodeHeader checks the size by itself. Failures come back as text in the Decoded variant and
 * are not thrown.
 */
#include "platform/mbn/mbim/message.h"

#include <algorithm>
#include <cstdio>
#include <string>

namespace mbn::mbim {
namespace {

// Low byte first: 0x01020304 is appended as 04 03 02 01. The narrowing cast drops the higher bits
// at each step.
void PutU32(Bytes& out, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}

// Does no bounds check, so the caller must know that offset + 4 bytes exist. Each byte is widened
// to unsigned before the shift; as a plain int, 0x80 shifted by 24 would run into the sign bit.
std::uint32_t GetU32(std::span<const std::uint8_t> bytes, std::size_t offset) {
  return static_cast<std::uint32_t>(bytes[offset]) | static_cast<std::uint32_t>(bytes[offset + 1]) << 8 |
         static_cast<std::uint32_t>(bytes[offset + 2]) << 16 | static_cast<std::uint32_t>(bytes[offset + 3]) << 24;
}

// The length is that of the whole message, these 12 bytes included.
void PutHeader(Bytes& out, std::uint32_t type, std::size_t length, std::uint32_t transactionId) {
  PutU32(out, type);
  PutU32(out, static_cast<std::uint32_t>(length));
  PutU32(out, transactionId);
}

// The part common to command and command-done: header, fragment header, service, CID, one
// word (command type or status), the buffer length and the buffer.
Bytes EncodeCommandLike(std::uint32_t type, std::uint32_t transactionId, const Fragment& fragment,
                        const Uuid& service, std::uint32_t cid, std::uint32_t word, const Bytes& information) {
  // DecodeCommandLike reads the same layout by offset: fragment at 12 and 16, service at 20, CID
  // at 36, word at 40, buffer length at 44, buffer from 48. Reordering a write here means changing
  // the offsets there. Five bytes of information give a length field of 53.
  Bytes out;
  out.reserve(kCommandHeaderSize + information.size());
  PutHeader(out, type, kCommandHeaderSize + information.size(), transactionId);
  // Written as given; a long message is not split here. Values other than 1 and 0 produce bytes
  // that the decoder in this file refuses.
  PutU32(out, fragment.total);
  PutU32(out, fragment.current);
  out.insert(out.end(), service.begin(), service.end());
  PutU32(out, cid);
  PutU32(out, word);
  PutU32(out, static_cast<std::uint32_t>(information.size()));
  out.insert(out.end(), information.begin(), information.end());
  return out;
}

std::string Hex32(std::uint32_t value) {
  // Room for "0x", eight digits and the terminating zero.
  char text[11];
  std::snprintf(text, sizeof text, "0x%08X", value);
  return text;
}

// Checks shared by every fixed-layout message: the header is readable, the type is the
// expected one, and the length field matches the bytes given.
std::string CheckFrame(std::span<const std::uint8_t> bytes, std::uint32_t type, std::size_t minimum) {
  // Has to come first, since the checks below read eight bytes. An empty text as the result means
  // the frame passed.
  if (bytes.size() < minimum) {
    return "message of " + std::to_string(bytes.size()) + " bytes is shorter than the " +
           std::to_string(minimum) + " its type needs";
  }
  if (GetU32(bytes, 0) != type) {
    return "message type " + Hex32(GetU32(bytes, 0)) + " where " + Hex32(type) + " was expected";
  }
  if (GetU32(bytes, 4) != bytes.size()) {
    return "length field " + std::to_string(GetU32(bytes, 4)) + " does not match the " +
           std::to_string(bytes.size()) + " bytes given";
  }
  return {};
}

// The member pointer says where the word at offset 40 goes: commandType for a command, status for
// a command-done.
template <class T>
Decoded<T> DecodeCommandLike(std::span<const std::uint8_t> bytes, std::uint32_t type, std::uint32_t T::*word) {
  if (std::string why = CheckFrame(bytes, type, kCommandHeaderSize); !why.empty()) {
    return why;
  }
  T message;
  message.transactionId = GetU32(bytes, 8);
  message.fragment.total = GetU32(bytes, 12);
  message.fragment.current = GetU32(bytes, 16);
  if (message.fragment.total != 1 || message.fragment.current != 0) {
    return "fragment " + std::to_string(message.fragment.current) + " of " + std::to_string(message.fragment.total) +
           ": only single-fragment messages are decoded";
  }
  std::copy(bytes.begin() + 20, bytes.begin() + 36, message.service.begin());
  message.cid = GetU32(bytes, 36);
  message.*word = GetU32(bytes, 40);
  const std::uint32_t infoLength = GetU32(bytes, 44);
  // The subtraction can't wrap, as CheckFrame has ensured at least 48 bytes. A 60-byte message
  // must declare 12 here.
  if (infoLength != bytes.size() - kCommandHeaderSize) {
    return "information buffer length " + std::to_string(infoLength) + " does not fill the " +
           std::to_string(bytes.size() - kCommandHeaderSize) + " bytes after the header";
  }
  message.information.assign(bytes.begin() + kCommandHeaderSize, bytes.end());
  return message;
}

}  // namespace

Bytes Encode(const Command& message) {
  return EncodeCommandLike(kCommandMsg, message.transactionId, message.fragment, message.service, message.cid,
                           message.commandType, message.information);
}

Bytes Encode(const CommandDone& message) {
  return EncodeCommandLike(kCommandDone, message.transactionId, message.fragment, message.service, message.cid,
                           message.status, message.information);
}

Bytes Encode(const FunctionError& message) {
  Bytes out;
  // The size must equal what is written, 12 header bytes plus the 4-byte code, or
  // DecodeFunctionError would refuse the message.
  PutHeader(out, kFunctionErrorMsg, kFunctionErrorSize, message.transactionId);
  PutU32(out, message.errorStatusCode);
  return out;
}

Decoded<Header> DecodeHeader(std::span<const std::uint8_t> bytes) {
  // Neither the type nor the length field is judged, and extra bytes are fine, so a stream reader
  // can call this on a partly received message.
  if (bytes.size() < kHeaderSize) {
    return "only " + std::to_string(bytes.size()) + " of the 12 header bytes";
  }
  return Header{GetU32(bytes, 0), GetU32(bytes, 4), GetU32(bytes, 8)};
}

Decoded<Command> DecodeCommand(std::span<const std::uint8_t> bytes) {
  return DecodeCommandLike<Command>(bytes, kCommandMsg, &Command::commandType);
}

Decoded<CommandDone> DecodeCommandDone(std::span<const std::uint8_t> bytes) {
  return DecodeCommandLike<CommandDone>(bytes, kCommandDone, &CommandDone::status);
}

Decoded<FunctionError> DecodeFunctionError(std::span<const std::uint8_t> bytes) {
  if (std::string why = CheckFrame(bytes, kFunctionErrorMsg, kFunctionErrorSize); !why.empty()) {
    return why;
  }
  return FunctionError{GetU32(bytes, 8), GetU32(bytes, 12)};
}

}  // namespace mbn::mbim
