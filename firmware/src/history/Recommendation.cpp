// Which image of the database the device should carry for its SIM, and how its present
// firmware relates to it; announced as device event 32.
#include <deque>
#include <mutex>

#include "Mendrake/Parvell.h"
#include "Varnholt/CFirmwareUpdateLogger.h"
#include "Varnholt/CVarnholt.h"
#include "database/DataLog.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

using BaseComponents::FirmwareDatabase::Narrow;

// These numbers are what m_Type carries in the record that event 32 copies, so an existing value
// must keep its meaning.
enum RecommendationType : int {
  kNoRecommendation = 0,
  kDeviceUpToDate = 1,
  kUnknownFirmware = 2,
  kNewerImage = 3,
  kDeviceNewer = 4,
  kGenericImage = 6,
  kLastUpdatedToGeneric = 7,
};

// Needs an image whose m_pImage is set. m_Type and m_ProviderName are left to the caller, so a
// branch that calls only this leaves the provider name as the reset made it.
void SetImageTexts(FIRMWARE_RECOMMENDATION& record, const FLS_IMAGE_LOCATION& image) {
  record.m_Version = image.m_pImage->m_Version;
  record.m_Location = image.m_Location;
  record.m_MCC = image.m_pImage->m_MCC;
  record.m_MNC = image.m_pImage->m_MNC;
}

}  // namespace

// A true result is what lets the callers read images.front() without a test of their own. The
// deque should come in empty, because the table appends to it and judges success by the whole
// list.
bool CVarnholt::FetchAllFirmwaresForDevice(CTString model, std::deque<FLS_IMAGE_LOCATION>& images, bool generic) {
  CTString providerId;
  if (generic) {
    providerId = Parvell::GetGenericProviderID();
  } else {
    // RecommendFirmwarePerSIM already holds this lock when it calls here, so m_DeviceLock must be
    // one that the same thread can take again.
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice != nullptr) providerId = m_MbnDevice->GetProviderID();
  }
  if (m_pFirmwareDatabase != nullptr && m_pFirmwareDatabase->GetFirmwareFilesForDevice(model, providerId, &images)) {
    FW_DATA_LOG_TRACE("Firmwares matching SIM(%s): %d", Narrow(providerId).c_str(), static_cast<int>(images.size()));
    return true;
  }
  FW_DATA_LOG_TRACE("DB does not have firmwares that match the SIM(%s)", Narrow(providerId).c_str());
  return false;
}

// Judges by the update log instead of the database, and gives just three answers: 1 when the log
// ties this firmware to the SIM's provider, 6 when it ties it to the generic provider, and 0
// otherwise or without a device.
int CVarnholt::LastUpdateRecommendation() {
  CTString deviceId;
  CTString providerId;
  CTString firmware;
  {
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice == nullptr) return kNoRecommendation;
    deviceId = m_MbnDevice->GetDeviceID();
    providerId = m_MbnDevice->GetProviderID();
    firmware = m_MbnDevice->GetFirmwareInfo();
  }
  // The SIM's own provider is asked first, so firmware logged under both providers counts as up to
  // date and not as generic.
  if (CFirmwareUpdateLogger::IsDeviceOnFirmware(deviceId, providerId, firmware)) return kDeviceUpToDate;
  if (CFirmwareUpdateLogger::IsDeviceOnFirmware(deviceId, Parvell::GetGenericProviderID(), firmware)) {
    return kGenericImage;
  }
  return kNoRecommendation;
}

// False means that the output was not touched. True means only that a run took place: its record
// may still carry no recommendation.
bool CVarnholt::SuggestFirmwareForDevice(FIRMWARE_RECOMMENDATION* recommendation) {
  {
    // The lock is released again before the run starts, so RecommendFirmwarePerSIM has to test the
    // device once more.
    std::lock_guard held(m_DeviceLock);
    if (m_MbnDevice == nullptr) {
      FW_DATA_LOG_ERROR("m_MbnDevice is NULL");
      return false;
    }
  }
  if (recommendation == nullptr) {
    FW_DATA_LOG_ERROR("pFWRecommendation is NULL");
    return false;
  }
  *recommendation = RecommendFirmwarePerSIM();
  return true;
}

FIRMWARE_RECOMMENDATION CVarnholt::RecommendFirmwarePerSIM() {
  // One run at a time: the record is rewritten by every run and event 32 copies it.
  std::lock_guard held(m_DeviceLock);
  FIRMWARE_RECOMMENDATION& record = m_Recommendation;
  // Resetting first keeps the early returns below from handing out texts or a type left by the
  // previous run.
  record = FIRMWARE_RECOMMENDATION();
  if (m_MbnDevice == nullptr) {
    FW_DATA_LOG_ERROR("m_MbnDevice is NULL");
    return record;
  }
  CTString imsi = m_MbnDevice->GetIMSI();
  if (imsi.IsEmpty()) {
    FW_DATA_LOG_TRACE("Device does not have a SIM; Firmware Recommendation Type: %d", record.m_Type);
    // A missing SIM is announced like a result, whereas a missing device or unreadable firmware
    // properties end the run without an event.
    RaiseRecommendationEvent();
    return record;
  }
  FW_DATA_LOG_TRACE("IMSI is: %s", Narrow(imsi).c_str());
  const CTString providerId = m_MbnDevice->GetProviderID();
  if (!providerId.IsEmpty()) {
    FW_DATA_LOG_TRACE("ProviderID is: %s", Narrow(providerId).c_str());
    // The IMSI begins with the operator's digits, so as many are cut off as the provider id has:
    // for 310410 and IMSI 310410123456789 the first six are compared, for 26201 the first five.
    const CTString extracted = imsi.SubStr(0, providerId.GetLength());
    FW_DATA_LOG_TRACE("Extracted IMSI value is : %s", Narrow(extracted).c_str());
    if (!(extracted == providerId)) {
      FW_DATA_LOG_TRACE("ProviderID and IMSI does not match; Firmware Recommendation Type: %d", record.m_Type);
      RaiseRecommendationEvent();
      return record;
    }
  }
  CTString model;
  CTString version;
  if (!GetDeviceFirmwareProperties(&model, &version)) {
    FW_DATA_LOG_TRACE("Firmware properties cannot be retrieved from the device");
    return record;
  }
  FW_DATA_LOG_TRACE("Properties of firmware on device, Model: %s, Version: %s", Narrow(model).c_str(),
                    Narrow(version).c_str());
  const CTString providerName = m_MbnDevice->GetProviderName();
  std::deque<FLS_IMAGE_LOCATION> images;
  if (FetchAllFirmwaresForDevice(model, images, false)) {
    // The list is newest first.
    const FLS_IMAGE_LOCATION& newest = images.front();
    FW_DATA_LOG_TRACE("Matching firmware version in database: %s", Narrow(newest.m_pImage->m_Version).c_str());
    const int order = version.Compare(newest.m_pImage->m_Version);
    // With 02.30 on the device and 02.33 as newest, the order is negative and the type becomes
    // kNewerImage.
    record.m_Type = order == 0 ? kDeviceUpToDate : order > 0 ? kDeviceNewer : kNewerImage;
    FW_DATA_LOG_TRACE("Firmware comparison, Result: %d, Type: %d", order, record.m_Type);
    bool versionListed = false;
    for (const FLS_IMAGE_LOCATION& image : images) versionListed = versionListed || image.m_pImage->m_Version == version;
    // An older version that is still listed keeps kNewerImage. A version above the newest cannot
    // be in the list, so kDeviceNewer always enters this block and leaves it as type 2, 7 or 1.
    if (record.m_Type != kDeviceUpToDate && !versionListed) {
      FW_DATA_LOG_TRACE("Firmware version in device %s does not exist in list", Narrow(version).c_str());
      const int last = LastUpdateRecommendation();
      if (last == kNoRecommendation) {
        record.m_Type = kUnknownFirmware;
      } else if (last == kGenericImage) {
        record.m_Type = kLastUpdatedToGeneric;
      } else if (record.m_Type == kDeviceNewer) {
        record.m_Type = kDeviceUpToDate;
      }
      FW_DATA_LOG_TRACE("Last update Recommendation: %d, Deduced Recommendation: %d", last, record.m_Type);
    }
    record.m_ProviderName = providerName;
    SetImageTexts(record, newest);
  } else {
    // With no image for this SIM, the update log decides first; if it says up to date, no image
    // texts are filled in.
    record.m_Type = LastUpdateRecommendation();
    FW_DATA_LOG_TRACE("Last Update Recommendation: %d", record.m_Type);
    if (record.m_Type != kDeviceUpToDate) {
      std::deque<FLS_IMAGE_LOCATION> generic;
      const bool hasGeneric = FetchAllFirmwaresForDevice(model, generic, true);
      if (record.m_Type == kGenericImage) {
        if (!hasGeneric) {
          record.m_Type = kDeviceUpToDate;
        } else {
          FW_DATA_LOG_TRACE("Generic firmware version in database: %s",
                            Narrow(generic.front().m_pImage->m_Version).c_str());
          // Only a device version below the generic image asks for an update; an equal or higher
          // one counts as up to date.
          record.m_Type = version.Compare(generic.front().m_pImage->m_Version) == -1 ? kNewerImage : kDeviceUpToDate;
          SetImageTexts(record, generic.front());
        }
      } else if (!hasGeneric) {
        // The pointer is tested here because a missing database also ends in hasGeneric being
        // false.
        const bool known = m_pFirmwareDatabase != nullptr && m_pFirmwareDatabase->HasFirmware(model, version);
        record.m_Type = known ? kUnknownFirmware : kNoRecommendation;
        if (!known) FW_DATA_LOG_TRACE("Firmware v%s does NOT exist in the database!", Narrow(version).c_str());
      } else {
        const FLS_IMAGE_LOCATION& image = generic.front();
        FW_DATA_LOG_TRACE("Generic firmware version in database: %s", Narrow(image.m_pImage->m_Version).c_str());
        // The model is compared too, since the table's model filter can let through an image whose
        // model text differs from the device's.
        const bool onGeneric = version == image.m_pImage->m_Version && model == image.m_pImage->m_Model;
        record.m_Type = onGeneric ? kDeviceUpToDate : kGenericImage;
        record.m_ProviderName = providerName;
        SetImageTexts(record, image);
      }
    }
  }
  FW_DATA_LOG_TRACE("Type: %d, Version: %s, ProviderName: %s", record.m_Type, Narrow(record.m_Version).c_str(),
                    Narrow(record.m_ProviderName).c_str());
  RaiseRecommendationEvent();
  // The record is a reference to the shared member, so the returned copy is made while the lock is
  // still held.
  return record;
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
