// The clock and the pause of the service's bounded waits (the start verb, the stop of removal),
// replaceable so tests need not wait in real time.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/types.h"

namespace Korvo::Ostrand::Varnholtapp {

struct ServiceWaits {
  std::function<std::uint64_t()> nowMs;
  std::function<void(DWORD)> sleepMs;
  DWORD limitMs = 30000;  // neither wait runs longer
  DWORD pollMs = 100;     // between status queries
};

// The real clock and Sleep.
ServiceWaits RealWaits();

// The running program's path as Windows names it ("...\Varnholtsvc.exe"); empty when unknown.
std::u16string GetModuleFileName();

}  // namespace Korvo::Ostrand::Varnholtapp
