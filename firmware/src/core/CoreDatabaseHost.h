// What the firmware database asks of the core around it, answered by the core, its download
// adapter and the command queue.
#pragma once

#include "Varnholt/FirmwareDatabaseHost.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

class CVarnholt;

class CoreDatabaseHost final : public BaseComponents::FirmwareDatabase::IFirmwareDatabaseHost {
 public:
  explicit CoreDatabaseHost(CVarnholt& core) : m_core(core) {}
  ~CoreDatabaseHost() = default;

  bool GetDeviceInformation(BaseComponents::FirmwareDatabase::DatabaseDeviceFacts* device) override;
  int CompareWithFirmwareFile(const char* deviceFirmware, CTString imagePath) override;
  int CompareVersionTexts(CTString first, CTString second) override;
  CTString GetFirmwareVersionText(CTString imagePath) override;
  void QueueAutomaticUpdate(CTString mcc, CTString mnc, CTString imagePath) override;

 private:
  CVarnholt& m_core;
};

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
