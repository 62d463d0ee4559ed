// The update history FirmwareUpdateLog.xml in the data folder: per device (by IMEI), each
// firmware this system put on it, with the provider it was put on for. The recommendation
// asks it whether the device's present firmware came from this system.
#pragma once

#include <memory>

#include "Mendrake/CTString.h"
#include "Mendrake/CXMLFile.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

// One logged update: the device id, the provider id split into MCC (its first three
// characters) and MNC (the rest), and the version text of the image written.
struct FIRMWARE_UPDATE_ENTRY {
  FIRMWARE_UPDATE_ENTRY() = default;
  FIRMWARE_UPDATE_ENTRY(CTString deviceId, CTString providerId, CTString version);

  CTString m_DeviceId;
  CTString m_MCC;
  CTString m_MNC;
  CTString m_Version;
};

// The history's document; at most one per process. The statics are safe to call from any
// thread: the update thread logs while device events query.
class CFirmwareUpdateLogger {
 public:
  // Opens the history, or with `create` starts a new one when there is none. A history that
  // exists but cannot be read is set aside (renamed, logged) before a new one is started.
  static bool Instantiate(bool create);
  // Appends one Firmware element to the device's element and saves the file (through a
  // temporary file and a rename); failures are only logged.
  static void LogUpdate(const FIRMWARE_UPDATE_ENTRY& entry);
  // The device's latest logged update is `firmware` for `providerId`.
  static bool IsDeviceOnFirmware(CTString deviceId, CTString providerId, CTString firmware);
  // Drops a logger that a query left loaded (the library's unload); the next call reads the
  // file afresh.
  static void Release();

  bool WasDeviceLastUpdatedToFirmware(const platform::xml::Node& firmware, CTString text);

  ~CFirmwareUpdateLogger();

 private:
  CFirmwareUpdateLogger(CTString historyPath, CTString schemaPath);
  static bool InstantiateLocked(bool create);
  bool Open(bool create);
  platform::xml::Node FindDevice(CTString deviceId, bool* searchFailed);

  CTString m_HistoryPath;
  CTString m_SchemaPath;
  std::unique_ptr<Interfaces::Mendrake::CXMLFile> m_pDocument;
  platform::xml::Node m_Root;
};

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
