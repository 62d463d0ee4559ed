// Port names and the list of present ports, as the device manager would give them.
//
// The stand-in root's table: $KORVO_ROOT/dev/COM<n> is a symbolic link to a tty or pty; an optional
// $KORVO_ROOT/dev/COM<n>.info beside it holds "FriendlyName=<text>" and "Class=<Ports|Modem>" lines
// (defaults: "Communications Port (COM<n>)" and "Ports"). Real serial devices come from
// /sys/class/tty (those with a device behind them), named by their device path.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace platform::serial {

struct PortInfo {
  std::string portName;      // "COM3", or "/dev/ttyUSB0" for a device outside the table
  std::string devicePath;    // what it opens: the link's target, or the device path
  std::string friendlyName;  // UTF-8
  std::string deviceClass;   // "Ports" or "Modem"
};

// The table's ports whose link target exists, by COM number, then the system's serial devices
// that no table entry points at, by name.
std::vector<PortInfo> EnumeratePorts();

// The device path a port name opens: "\\.\COMn" and "COMn" (any case) give the table's link,
// a path starting with "/" itself. Empty with last error 2 for a COM name the table lacks or any
// other name.
std::filesystem::path ResolvePortName(std::string_view portName);

}  // namespace platform::serial
