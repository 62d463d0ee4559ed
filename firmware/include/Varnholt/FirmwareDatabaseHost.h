// What the firmware database needs from the core around it: the current device, the download
// adapter's version comparisons and the queue that runs an automatic update. The core
// implements it over CVarnholt, the download adapter and Varnlet; tests give a fake.
// Image version texts come through the core's mediator (message 0), not through this.
#pragma once

#include "Mendrake/CTString.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

struct DatabaseDeviceFacts {
  CTString m_Model;
  CTString m_FirmwareInfo;
  CTString m_DeviceId;    // the IMEI
  CTString m_ProviderId;  // MCC followed by MNC of the SIM's provider
};

class IFirmwareDatabaseHost {
 public:
  // The core's GetDeviceInformation: false while there is no current device.
  virtual bool GetDeviceInformation(DatabaseDeviceFacts* device) = 0;
  // The download adapter's CompareWithFirmwareFile: -1 when the image is newer than the
  // device's firmware text (narrow, at most 55 characters), 0 same, 1 device newer, 100 a
  // version unreadable, -100 another model.
  virtual int CompareWithFirmwareFile(const char* deviceFirmware, CTString imagePath) = 0;
  // The download adapter's CompareVersionTexts: -1 when the second text is the newer version.
  virtual int CompareVersionTexts(CTString first, CTString second) = 0;
  // The download adapter's GetFirmwareVersionText of an image file; empty when unreadable.
  virtual CTString GetFirmwareVersionText(CTString imagePath) = 0;
  // CCmdQue::SetIsUpdateValue(true), then Varnlet::UpdateFirmware(mcc, mnc, path, false, false).
  virtual void QueueAutomaticUpdate(CTString mcc, CTString mnc, CTString imagePath) = 0;

 protected:
  IFirmwareDatabaseHost() = default;
  ~IFirmwareDatabaseHost() = default;
};

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
