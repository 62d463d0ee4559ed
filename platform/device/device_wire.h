// The bytes between a device's user and its driver stand-in. Numbers are u32 little-endian.
//   request: control code, input length, input bytes, output capacity
//   answer:  result (1 done, 0 refused), Win32 error, output length, output bytes
// Pure: the socket is the caller's.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace platform::device {

// Inputs and outputs above this are refused on both sides: no control of ours carries more.
inline constexpr std::uint32_t kMaxControlBytes = 64 * 1024;

struct ControlRequest {
  std::uint32_t code = 0;
  std::vector<std::uint8_t> input;
  std::uint32_t outputCapacity = 0;
};

struct ControlAnswer {
  bool done = false;
  std::uint32_t error = 0;
  std::vector<std::uint8_t> output;
};

std::vector<std::uint8_t> EncodeRequest(const ControlRequest& request);
std::vector<std::uint8_t> EncodeAnswer(const ControlAnswer& answer);

// Reads one whole record through `read` (which fills exactly the bytes asked for, or fails);
// nullopt when the stream ends early or a length is above kMaxControlBytes.
using ReadExactly = bool (*)(void* context, std::uint8_t* bytes, std::size_t count);
std::optional<ControlRequest> ReadRequest(ReadExactly read, void* context);
std::optional<ControlAnswer> ReadAnswer(ReadExactly read, void* context);

}  // namespace platform::device
