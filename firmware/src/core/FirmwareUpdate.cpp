// Updating the device: the checked update with its history entry, the unchecked one, and the
// download step both share.
#include <atomic>
#include <cstdio>

#include "Mendrake/CCmdQue.h"
#include "Varnholt/CFirmwareUpdateLogger.h"
#include "Varnholt/CVarnholt.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

// Written by every checked update and read by it after the download: whether to log it.
std::atomic<int> g_lastComparisonCode{kCompareNoProvider};

}  // namespace

UpdateFirmwareResult CVarnholt::UpdateFirmware(CTString mcc, CTString mnc, CTString imageFile, bool check,
                                               bool force) {
  CTString deviceId;
  {
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice == nullptr) {
      return UpdateNoDevice;
    }
    deviceId = m_MbnDevice->GetDeviceID();
  }
  const int code = CompareFirmware(mcc, mnc, imageFile);
  g_lastComparisonCode = code;
  if (check && (code == kCompareOtherModel || code == kCompareOtherProvider || code == kCompareDeviceNewer ||
                code == kCompareUnreadableVersion || code == kCompareUnknownOperator)) {
    CCmdQue::GetInstance()->Notify(eUpdateRefused, code);
    return code == kCompareOtherModel ? UpdateNotForThisModel : UpdateRefused;
  }
  if (code == kCompareOtherModel) {
    return UpdateNotForThisModel;
  }
  const FIRMWARE_UPDATE_ENTRY entry(
      deviceId, mcc + mnc,
      m_pWexbrandAdapter != nullptr ? m_pWexbrandAdapter->GetFirmwareVersionText(imageFile) : CTString());
  const int result = DownloadFirmware(imageFile, force);
  if (result == UpdateSucceeded && g_lastComparisonCode != kCompareOtherProvider) {
    CFirmwareUpdateLogger::LogUpdate(entry);
  }
  return static_cast<UpdateFirmwareResult>(result);
}

UpdateFirmwareResult CVarnholt::UpdateFirmwareUnchecked(CTString imageFile) {
  {
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice == nullptr) {
      return UpdateFailed;
    }
    if (m_MbnDevice->IsConnected()) {
      return UpdateDeviceConnected;
    }
  }
  // Provider and version go unchecked here, but an image for another model would leave the
  // modem unusable: that one is refused, as the console tool's exit code 4 promises.
  if (CheckVersion(imageFile) == kCompareOtherModel) {
    return UpdateNotForThisModel;
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
  return m_pWexbrandAdapter != nullptr && m_pWexbrandAdapter->DownloadFirmware(imageFile) ? UpdateSucceeded
                                                                                           : UpdateFailed;
}

int CVarnholt::DownloadFirmware(CTString imageFile, bool force) {
  {
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice == nullptr) {
      return UpdateFailed;
    }
    if (m_MbnDevice->IsConnected() && !force) {
      return UpdateDeviceConnected;
    }
  }
  // The download reboots the device: its removal and return reach the core meanwhile, so no
  // lock is held across it.
  std::fputs("\n", stdout);
  std::fflush(stdout);
  return m_pWexbrandAdapter != nullptr && m_pWexbrandAdapter->DownloadFirmware(imageFile) ? UpdateSucceeded
                                                                                           : UpdateFailed;
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
