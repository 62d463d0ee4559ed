// Devices that a driver offers by name ("\\.\MODEMRESET"), opened and sent control requests as
// CreateFile and DeviceIoControl do. A device is a stream socket <root>/dev/<NAME> served by the
// driver's stand-in, which must run as the same user; one request and its answer per control call
// (device_wire.h).
#pragma once

#include <string_view>

#include "platform/types.h"

namespace platform::device {

// CTL_CODE of the Windows driver kit.
constexpr DWORD ControlCode(DWORD deviceType, DWORD function, DWORD method, DWORD access) {
  return (deviceType << 16) | (access << 14) | (function << 2) | method;
}
inline constexpr DWORD kMethodBuffered = 0;
inline constexpr DWORD kFileAnyAccess = 0;

// `name` is "\\.\NAME". Null with the last error: 2 no such device (or no driver serving it),
// 5 a device served by another user, 123 a name that is not a device name.
HANDLE OpenDevice(std::string_view name);

// Sends the control code with its input; the driver's output (never more than `outputSize`)
// lands in `output`. The driver's own result: false with the driver's error as the last error,
// or 1167 (device not connected) when the driver went away.
bool DeviceIoControl(HANDLE device, DWORD controlCode, const void* input, DWORD inputSize, void* output,
                     DWORD outputSize, DWORD* bytesReturned);

}  // namespace platform::device
