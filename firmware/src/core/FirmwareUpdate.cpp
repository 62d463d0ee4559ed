// Updating the device: the checked update with its history entry, the unchecked one, and the
// download step both share.
#include <atomic>
#include <cstdio>
#include <optional>
#include <string>

#include "Mendrake/CCmdQue.h"
#include "Varnholt/CFirmwareUpdateLogger.h"
#include "Varnholt/CVarnholt.h"
#include "Mendrake/Parvell.h"
#include "Varnholt/RegularFile.h"
#include "api/failure_reason.h"
#include "database/DataLog.h"
#include "download/VersionCompare.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

using BaseComponents::FirmwareDatabase::Narrow;
using BaseComponents::WexbrandAdapter::WhyNotForThisModel;
using BaseComponents::WexbrandAdapter::WhyNotAReadableRegularFile;

namespace {

// Written by every checked update and read by it after the download: whether to log it.
std::atomic<int> g_lastComparisonCode{kCompareNoProvider};

// The download library is asked about an image named by the caller before it is put on the
// modem: a folder or a FIFO would make it throw or wait for ever.
bool IsFitForTheLibrary(CTString imageFile) {
  const std::string path = Narrow(imageFile);
  const std::optional<std::string> why = WhyNotAReadableRegularFile(path);
  if (why) {
    FW_DATA_LOG_ERROR("%s is not a firmware image file: %s", path.c_str(), why->c_str());
    TellFailureReason(*why);
  }
  return !why;
}

}  // namespace

UpdateFirmwareResult CVarnholt::UpdateFirmware(CTString mcc, CTString mnc, CTString imageFile, bool check,
                                               bool force) {
  CTString deviceId;
  CTString deviceFirmware;
  {
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice == nullptr) {
      return UpdateNoDevice;
    }
    deviceId = m_MbnDevice->GetDeviceID();
    deviceFirmware = m_MbnDevice->GetFirmwareInfo();
  }
  const int code = CompareFirmware(mcc, mnc, imageFile);
  g_lastComparisonCode = code;
  if (code == kCompareOtherModel && m_pWexbrandAdapter != nullptr) {
    const CTString imageVersion = m_pWexbrandAdapter->GetFirmwareVersionText(imageFile);
    TellFailureReason(WhyNotForThisModel(Narrow(deviceFirmware), Narrow(imageVersion))
                          .value_or("the image is for another model"));
  }
  if (check && (code == kCompareOtherModel || code == kCompareOtherProvider || code == kCompareDeviceNewer ||
                code == kCompareUnreadableVersion || code == kCompareUnknownOperator)) {
    CCmdQue::GetInstance()->Notify(eUpdateRefused, code);
    return code == kCompareOtherModel ? UpdateNotForThisModel : UpdateRefused;
  }
  if (code == kCompareOtherModel) {
    return UpdateNotForThisModel;
  }
  // The check a user may answer "Y" to is of provider and version. A model check that was asked
  // for (EnforceModuleCompatibility) is not answered away: an image whose version text cannot
  // be read has a model nobody can tell.
  if (code == kCompareUnreadableVersion && Parvell::IsModuleCompatibilityEnforced()) {
    TellFailureReason("the image's model cannot be read from its version text");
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
  CTString deviceFirmware;
  {
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice == nullptr) {
      return UpdateFailed;
    }
    if (m_MbnDevice->IsConnected()) {
      return UpdateDeviceConnected;
    }
    deviceFirmware = m_MbnDevice->GetFirmwareInfo();
  }
  if (!IsFitForTheLibrary(imageFile)) {
    return UpdateFailed;
  }
  // Provider and version go unchecked here, but an image for another model would leave the
  // modem unusable, and nothing else guards this update: whatever the configuration's
  // EnforceModuleCompatibility says, the image goes on only when both models were read and are
  // the same model. What cannot be read or compared is refused, never taken for the same.
  if (m_pWexbrandAdapter == nullptr) {
    return UpdateFailed;
  }
  const CTString imageVersion = m_pWexbrandAdapter->GetFirmwareVersionText(imageFile);
  if (const std::optional<std::string> why = WhyNotForThisModel(Narrow(deviceFirmware), Narrow(imageVersion))) {
    FW_DATA_LOG_ERROR("%s is not put on the modem: %s", Narrow(imageFile).c_str(), why->c_str());
    TellFailureReason(*why);
    return UpdateNotForThisModel;
  }
  std::fputs("\n", stdout);
  std::fflush(stdout);
  return m_pWexbrandAdapter->DownloadFirmware(imageFile) ? UpdateSucceeded : UpdateFailed;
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
