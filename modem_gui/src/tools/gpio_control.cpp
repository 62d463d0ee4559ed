/*
 * Sends one control code to the modem's reset driver per call, opening the device for that request
 * and closing it afterwards. A failed open leaves the result and control error of the request
 * before, so the returned Outcome tells which stored error applies.
 */
#include "modem_gui/src/tools/gpio_control.h"

#include "platform/device/device_io.h"
#include "platform/error/last_error.h"
#include "platform/kernel_object.h"

namespace quorvane {

GpioControl& GpioControl::Instance() {
  static GpioControl instance;
  return instance;
}

GpioControl::Outcome GpioControl::Request(DWORD controlCode) {
  device_ = platform::device::OpenDevice("\\\\.\\MODEMRESET");
  if (device_ == nullptr) {
    lastOpenError_ = platform::error::GetLastError();
    return Outcome::kOpenFailed;
  }
  DWORD returned = 0;
  lastResult_ = platform::device::DeviceIoControl(device_, controlCode, nullptr, 0, nullptr, 0, &returned) ? 1 : 0;
  // Read before CloseHandle, which may replace the last error.
  lastControlError_ = lastResult_ ? 0 : platform::error::GetLastError();
  platform::CloseHandle(device_);
  device_ = nullptr;
  return lastResult_ ? Outcome::kDone : Outcome::kRefused;
}

}  // namespace quorvane
