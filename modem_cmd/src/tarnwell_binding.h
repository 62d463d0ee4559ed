// Tarnwell.dll, loaded by file name at run time, and the functions the command module binds by
// name. A library or function that is missing leaves the binding empty; the next command line
// tries again.
#pragma once

#include <string>

#include "platform/dynlib/dynlib.h"
#include "platform/types.h"

namespace quorvanecmd {

// The device services the command module talks to, and the command id of each.
inline constexpr char16_t kUsbProfileServiceId[] = u"{FA142322-166B-4fd9-89F0-99BE90AE8E3D}";
inline constexpr char16_t kFirmwareServiceId[] = u"{0ED374CB-F835-4474-BC11-3B3FD76F5641}";
inline constexpr ULONG kServiceCommandId = 1;

// Fixed entry size of an interface id in EnumInterface's buffer, in UTF-16 units.
inline constexpr int kInterfaceIdUnits = 64;

using EnumInterfaceFunction = int (*)(ULONG* count, char16_t (*ids)[kInterfaceIdUnits]);
using SetCommandFunction = int (*)(const char16_t* interfaceId, const char16_t* deviceServiceId, ULONG commandId,
                                   ULONG dataLength, const BYTE* data, ULONG* responseLength, BYTE* response);
using GetLastMbimErrorFunction = HRESULT (*)();

class TarnwellBinding {
 public:
  TarnwellBinding() = default;
  ~TarnwellBinding();  // the library is freed with its binding
  TarnwellBinding(const TarnwellBinding&) = delete;
  TarnwellBinding& operator=(const TarnwellBinding&) = delete;

  // Loads and binds once; true while the library and both command functions are bound.
  bool Load();
  bool loaded() const { return module_ != nullptr; }
  // The last error of the failed load or bind (126 no library, 127 no function), 0 once bound.
  DWORD loadError() const { return loadError_; }

  EnumInterfaceFunction enumInterface = nullptr;
  SetCommandFunction setCommand = nullptr;
  // Only to name the modem's refusal in the command log; may stay unbound.
  GetLastMbimErrorFunction getLastMbimError = nullptr;

 private:
  HMODULE module_ = nullptr;
  DWORD loadError_ = 0;
};

// The modem's own code for the last refused call, as " with 0x%08X" ("" when it cannot be asked).
std::string LastMbimErrorText(const TarnwellBinding& tarnwell);

}  // namespace quorvanecmd
