// A device driver's answer to a control request: its lengths are its own claims, and a record
// cut short or claiming more than a control carries is refused rather than read past.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/device/device_wire.h"

namespace {

struct Input {
  const std::uint8_t* data;
  std::size_t size;
};

bool ReadFromInput(void* context, std::uint8_t* bytes, std::size_t count) {
  auto* input = static_cast<Input*>(context);
  if (count > input->size) return false;
  std::memcpy(bytes, input->data, count);
  input->data += count;
  input->size -= count;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Input answerInput{data, size};
  const auto answer = platform::device::ReadAnswer(&ReadFromInput, &answerInput);
  if (answer && answer->output.size() > size) __builtin_trap();
  Input requestInput{data, size};
  const auto request = platform::device::ReadRequest(&ReadFromInput, &requestInput);
  if (request && request->input.size() > size) __builtin_trap();
  return 0;
}
