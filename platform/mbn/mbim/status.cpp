/*
 * Maps MBIM status codes to result codes and back by searching one table in both directions.
 * Success is settled before the search, and whatever the table lacks falls back to a general
 * failure.
 */
#include "platform/mbn/mbim/status.h"

#include <array>
#include <utility>

namespace mbn::mbim {
namespace {

// Each code and each result appears once, which keeps the two directions consistent; a repeated
// value would make the first row win.
constexpr std::array<std::pair<std::uint32_t, std::uint32_t>, 20> kTable{{
    {kStatusSimNotInserted, 0x8054820Au},
    {kStatusBadSim, 0x80548202u},
    {kStatusPinRequired, 0x80548210u},
    {kStatusPinDisabled, 0x80548211u},
    {kStatusNotRegistered, 0x8054820Du},
    {kStatusNoDeviceSupport, 0x80070032u},
    {kStatusDataClassNotAvailable, 0x80548203u},
    {kStatusPacketServiceDetached, 0x80548206u},
    {kStatusMaxActivatedContexts, 0x80548205u},
    {kStatusVoiceCallInProgress, 0x8054820Bu},
    {kStatusContextNotActivated, 0x80548201u},
    {kStatusServiceNotActivated, 0x80548209u},
    {kStatusInvalidAccessString, 0x80548204u},
    {kStatusRadioPowerOff, 0x80548208u},
    {kStatusMemoryFailure, 0x80548224u},
    {kStatusSmsUnknownSmscAddress, 0x80548226u},
    {kStatusSmsNetworkTimeout, 0x80548225u},
    {kStatusSmsLangNotSupported, 0x80548223u},
    {kStatusSmsEncodingNotSupported, 0x80548220u},
    {kStatusSmsFormatNotSupported, 0x80548227u},
}};

constexpr std::uint32_t kGenericFailure = 0x80548212u;

}  // namespace

HRESULT HResultFromStatus(std::uint32_t status) {
  if (status == kStatusSuccess) return 0;
  for (const auto& [code, result] : kTable) {
    if (code == status) return static_cast<HRESULT>(result);
  }
  return static_cast<HRESULT>(kGenericFailure);
}

// Every non-negative result counts as success, S_FALSE too. The way back can lose detail:
// kStatusBusy becomes 0x80548212, which is not in the table and returns as kStatusFailure.
std::uint32_t StatusFromHResult(HRESULT result) {
  if (result >= 0) return kStatusSuccess;
  for (const auto& [code, mapped] : kTable) {
    if (static_cast<HRESULT>(mapped) == result) return code;
  }
  return kStatusFailure;
}

}  // namespace mbn::mbim
