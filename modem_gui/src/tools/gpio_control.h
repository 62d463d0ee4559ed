// myGPIOControl: the GPIO reset driver "\\.\MODEMRESET" and what its last request gave.
#pragma once

#include "platform/types.h"

namespace quorvane {

inline constexpr DWORD kGpioPowerOn = 0x0A002804;   // device 0x0A00, function 0xA01, buffered, any access
inline constexpr DWORD kGpioPowerOff = 0x0A002808;  // function 0xA02
inline constexpr DWORD kGpioReset = 0x0A00280C;     // function 0xA03

class GpioControl {
 public:
  enum class Outcome { kOpenFailed, kRefused, kDone };

  // The process's one instance, made on first use.
  static GpioControl& Instance();

  // Opens the device (read and write, not shared, existing only), sends the code with no input
  // and no output buffer, waits for it, and closes the device.
  Outcome Request(DWORD controlCode);

  BOOL lastResult() const { return lastResult_; }
  DWORD lastOpenError() const { return lastOpenError_; }
  DWORD lastControlError() const { return lastControlError_; }

 private:
  HANDLE device_ = nullptr;
  BOOL lastResult_ = 0;
  DWORD lastOpenError_ = 0;
  DWORD lastControlError_ = 0;
};

}  // namespace quorvane
