// The serial ports of the machine as the hidden MBIM route searches them: the enumeration into
// SSerInfo records and the COM numbers taken from their friendly names.
#pragma once

#include <string>
#include <vector>

namespace quorvane {

struct SSerInfo {
  std::u16string devicePath;
  std::u16string portName;
  std::u16string friendlyName;
  bool usb = false;
  std::u16string description;
};

// The present ports that can be opened for reading and writing without sharing; an empty friendly
// name becomes the port name, an empty description the friendly name without a trailing
// parenthesised part.
std::vector<SSerInfo> EnumSerialPorts();

// The text between "(COM" and the next ")" of the friendly name; empty without "(COM".
std::u16string ComNumberOf(const std::u16string& friendlyName);

// The non-empty COM numbers of the ports, in their order.
std::vector<std::u16string> SearchComPorts(const std::vector<SSerInfo>& ports);

}  // namespace quorvane
