// MBIM status codes and the platform's result codes for them.
#pragma once

#include <cstdint>

#include "platform/types.h"

namespace mbn::mbim {

enum Status : std::uint32_t {
  kStatusSuccess = 0,
  kStatusBusy = 1,
  kStatusFailure = 2,
  kStatusSimNotInserted = 3,
  kStatusBadSim = 4,
  kStatusPinRequired = 5,
  kStatusPinDisabled = 6,
  kStatusNotRegistered = 7,
  kStatusNoDeviceSupport = 9,
  kStatusDataClassNotAvailable = 11,
  kStatusPacketServiceDetached = 12,
  kStatusMaxActivatedContexts = 13,
  kStatusVoiceCallInProgress = 15,
  kStatusContextNotActivated = 16,
  kStatusServiceNotActivated = 17,
  kStatusInvalidAccessString = 18,
  kStatusRadioPowerOff = 20,
  kStatusMemoryFailure = 29,
  kStatusSmsUnknownSmscAddress = 100,
  kStatusSmsNetworkTimeout = 101,
  kStatusSmsLangNotSupported = 102,
  kStatusSmsEncodingNotSupported = 103,
  kStatusSmsFormatNotSupported = 104,
};

// Success gives 0; a status without its own code gives the generic failure 0x80548212.
HRESULT HResultFromStatus(std::uint32_t status);
// The reverse, for a device that is scripted with result codes: unknown failures give FAILURE.
std::uint32_t StatusFromHResult(HRESULT result);

}  // namespace mbn::mbim
