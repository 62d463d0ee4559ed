/*
 * Answers the firmware database's questions by passing them on to what the core holds. Device
 * facts come from the core itself; version comparisons and version texts come from its adapter,
 * which is fetched again on each call because the core may have none at that moment. An automatic
 * update goes through the command queue and Varnlet instead.
 */
#include "core/CoreDatabaseHost.h"

#include "Mendrake/CCmdQue.h"
#include "Varnholt/CVarnholt.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

using BaseComponents::WexbrandAdapter::kVersionUnreadable;

bool CoreDatabaseHost::GetDeviceInformation(BaseComponents::FirmwareDatabase::DatabaseDeviceFacts* device) {
  DEVICE_INFORMATION information;
  // A null device is caught before the core is asked, and on false the caller's struct stays as it
  // was.
  if (device == nullptr || !m_core.GetDeviceInformation(&information)) {
    return false;
  }
  device->m_Model = information.m_Model;
  device->m_FirmwareInfo = information.m_FirmwareInfo;
  device->m_DeviceId = information.m_DeviceId;
  device->m_ProviderId = information.m_ProviderId;
  return true;
}

int CoreDatabaseHost::CompareWithFirmwareFile(const char* deviceFirmware, CTString imagePath) {
  IWexbrandAdapter* adapter = m_core.Adapter();
  // Without an adapter the answer is unreadable, so a caller cannot take it for a same, newer or
  // older version.
  return adapter != nullptr ? adapter->CompareWithFirmwareFile(deviceFirmware, imagePath) : kVersionUnreadable;
}

int CoreDatabaseHost::CompareVersionTexts(CTString first, CTString second) {
  IWexbrandAdapter* adapter = m_core.Adapter();
  return adapter != nullptr ? adapter->CompareVersionTexts(first, second) : kVersionUnreadable;
}

CTString CoreDatabaseHost::GetFirmwareVersionText(CTString imagePath) {
  IWexbrandAdapter* adapter = m_core.Adapter();
  return adapter != nullptr ? adapter->GetFirmwareVersionText(imagePath) : CTString();
}

void CoreDatabaseHost::QueueAutomaticUpdate(CTString mcc, CTString mnc, CTString imagePath) {
  CCmdQue::GetInstance()->SetIsUpdateValue(true);
  Varnlet::UpdateFirmware(mcc, mnc, imagePath, false, false);
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
