/*
 * Lists the serial ports that can be opened at the moment and takes COM numbers out of their
 * friendly names. EnumSerialPorts turns the platform layer's UTF-8 entries into UTF-16 records;
 * SearchComPorts needs nothing but the friendly names, so it also works on a list made elsewhere.
 */
#include "modem_gui/src/log/hidden/serial_port_search.h"

#include "platform/fs/file.h"
#include "platform/kernel_object.h"
#include "platform/serial/ports.h"
#include "platform/serial/serial.h"
#include "platform/text/codec.h"

namespace quorvane {
namespace {

// Opening the port is the test itself: share mode 0 makes it fail while another program holds the
// port. The handle is closed at once, so the answer holds for this moment only.
bool OpensExclusively(const std::string& portName) {
  const HANDLE port =
      platform::serial::CreateFile(portName, GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING, 0);
  if (port == nullptr) return false;
  platform::CloseHandle(port);
  return true;
}

// Cuts from the last "(" on, but only when the name ends in ")": "USB Modem (COM7)" gives "USB
// Modem", while "Modem (A) x" comes back unchanged.
std::u16string WithoutTrailingParentheses(const std::u16string& name) {
  const std::size_t open = name.rfind(u'(');
  if (open == std::u16string::npos || name.empty() || name.back() != u')') return name;
  std::u16string description = name.substr(0, open);
  while (!description.empty() && description.back() == u' ') description.pop_back();
  return description;
}

}  // namespace

std::vector<SSerInfo> EnumSerialPorts() {
  std::vector<SSerInfo> ports;
  for (const platform::serial::PortInfo& found : platform::serial::EnumeratePorts()) {
    if (!OpensExclusively(found.portName)) continue;
    SSerInfo info;
    info.devicePath = platform::text::Utf8ToUtf16(found.devicePath);
    info.portName = platform::text::Utf8ToUtf16(found.portName);
    info.friendlyName = platform::text::Utf8ToUtf16(found.friendlyName);
    info.usb = found.devicePath.find("usb") != std::string::npos;
    // Must come before the description, which is made from the friendly name.
    if (info.friendlyName.empty()) info.friendlyName = info.portName;
    info.description = WithoutTrailingParentheses(info.friendlyName);
    ports.push_back(std::move(info));
  }
  return ports;
}

std::u16string ComNumberOf(const std::u16string& friendlyName) {
  const std::size_t start = friendlyName.find(u"(COM");
  if (start == std::u16string::npos) return {};
  // Skips the four characters of "(COM", so "Modem (COM12)" gives "12". Without a closing
  // parenthesis the rest of the name is taken.
  const std::size_t from = start + 4;
  const std::size_t end = friendlyName.find(u')', from);
  return friendlyName.substr(from, end == std::u16string::npos ? std::u16string::npos : end - from);
}

std::vector<std::u16string> SearchComPorts(const std::vector<SSerInfo>& ports) {
  std::vector<std::u16string> numbers;
  for (const SSerInfo& port : ports) {
    // A friendly name that fell back to the bare port name, such as "COM3", has no "(COM" and
    // drops out here.
    std::u16string number = ComNumberOf(port.friendlyName);
    if (!number.empty()) numbers.push_back(std::move(number));
  }
  return numbers;
}

}  // namespace quorvane
