// The waits of the device library, process-wide, so tests can shorten them.
#pragma once

#include "platform/types.h"

namespace Korvo::Ostrand {

struct DeviceLibraryTimings {
  DWORD completionWaitMs = 2000;  // a device-service completion event
  int detectionRounds = 5;        // firmware-service queries of the Windows 7 detection
  DWORD detectionRetryMs = 100;   // between those queries
  DWORD driverStartPauseMs = 100;  // after starting the trace driver reader
};

DeviceLibraryTimings GetDeviceLibraryTimings();
void SetDeviceLibraryTimings(const DeviceLibraryTimings& timings);

}  // namespace Korvo::Ostrand
