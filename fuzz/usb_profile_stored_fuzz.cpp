// The USB-profile command that tool.ini keeps, perhaps edited by hand: the dialog reads its ids,
// ACM count and type from it by positions and fields, whatever the text holds.
#include <cstddef>
#include <cstdint>
#include <string>

#include "modem_gui/src/tools/usb_profile_dialog.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::u16string command;
  for (std::size_t i = 0; i + 1 < size; i += 2) command.push_back(static_cast<char16_t>(data[i] | data[i + 1] << 8));
  const auto stored = quorvane::ParseStoredUsbProfile(command);
  if (stored && (stored->vendorId.size() > command.size() || stored->acmCount.size() > command.size())) {
    __builtin_trap();
  }
  return 0;
}
