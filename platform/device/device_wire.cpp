/*
 * Turns control requests and answers into flat byte records and back. Encoders append fields to a
 * vector; readers pull the same fields in the same order through a caller's callback, so each pair
 * must change together. The readers give up at the first short read or out-of-range value, leaving
 * the stream partway through a record.
 */
#include "platform/device/device_wire.h"

namespace platform::device {
namespace {

// Lowest byte first: 0x0A002804 becomes 04 28 00 0A.
void PutU32(std::vector<std::uint8_t>& bytes, std::uint32_t value) {
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

bool GetU32(ReadExactly read, void* context, std::uint32_t* value) {
  std::uint8_t bytes[4];
  if (!read(context, bytes, sizeof bytes)) return false;
  *value = static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
  return true;
}

bool GetBytes(ReadExactly read, void* context, std::vector<std::uint8_t>* bytes) {
  std::uint32_t length = 0;
  // The length is checked before the resize, so a bad prefix cannot cause a huge allocation.
  if (!GetU32(read, context, &length) || length > kMaxControlBytes) return false;
  bytes->resize(length);
  return length == 0 || read(context, bytes->data(), length);
}

}  // namespace

// Two input bytes make a 14-byte record: 4 + 4 + 2 + 4. The size limit is not checked here;
// DeviceIoControl does that first.
std::vector<std::uint8_t> EncodeRequest(const ControlRequest& request) {
  std::vector<std::uint8_t> bytes;
  PutU32(bytes, request.code);
  PutU32(bytes, static_cast<std::uint32_t>(request.input.size()));
  bytes.insert(bytes.end(), request.input.begin(), request.input.end());
  PutU32(bytes, request.outputCapacity);
  return bytes;
}

std::vector<std::uint8_t> EncodeAnswer(const ControlAnswer& answer) {
  std::vector<std::uint8_t> bytes;
  PutU32(bytes, answer.done ? 1 : 0);
  PutU32(bytes, answer.error);
  PutU32(bytes, static_cast<std::uint32_t>(answer.output.size()));
  bytes.insert(bytes.end(), answer.output.begin(), answer.output.end());
  return bytes;
}

std::optional<ControlRequest> ReadRequest(ReadExactly read, void* context) {
  ControlRequest request;
  if (!GetU32(read, context, &request.code) || !GetBytes(read, context, &request.input) ||
      !GetU32(read, context, &request.outputCapacity) || request.outputCapacity > kMaxControlBytes) {
    return std::nullopt;
  }
  return request;
}

std::optional<ControlAnswer> ReadAnswer(ReadExactly read, void* context) {
  ControlAnswer answer;
  std::uint32_t done = 0;
  // Any result word other than 0 or 1 fails at once: the bytes 7, 0, 0, 0 read as 7 and no further
  // field is read.
  if (!GetU32(read, context, &done) || done > 1 || !GetU32(read, context, &answer.error) ||
      !GetBytes(read, context, &answer.output)) {
    return std::nullopt;
  }
  answer.done = done == 1;
  return answer;
}

}  // namespace platform::device
