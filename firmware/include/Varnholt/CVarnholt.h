// The firmware core: one object per process that follows the current device, owns the
// download adapter and the firmware database, compares image files with the device's
// firmware, runs updates and answers the requests of the adapter and the database.
//
// Threads: front-end calls, the dispatcher's worker, the update thread, the device library's
// event threads and the download library's callback thread all reach the core. The current
// device and the recommendation record are read and written only while DeviceLock() is held
// (a recursive lock), so a device event never swaps the device under a reader and a receiver
// of event 32 never sees a record being rewritten: event 32 carries a copy of its own.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include "Mendrake/CTString.h"
#include "Mendrake/Interfaces.h"
#include "MbnDevice/IMBNDevice.h"
#include "Varnholt/FirmwareDatabaseHost.h"
#include "Varnholt/FirmwareVersionPayload.h"
#include "Varnholt/FlsImage.h"
#include "Varnholt/IFirmwareDatabase.h"
#include "Varnholt/IWexbrandAdapter.h"
#include "Varnholt/Varnholt.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {

using BaseComponents::FirmwareDatabase::FLS_IMAGE_LOCATION;
using BaseComponents::FirmwareDatabase::IFirmwareDatabase;
using BaseComponents::FirmwareDatabase::IFirmwareDatabaseHost;
using BaseComponents::WexbrandAdapter::IWexbrandAdapter;

// Comparison codes of CompareFirmware, also carried by device event 31 and UI event 107.
enum FirmwareComparison : int {
  kCompareUnknownOperator = -1,  // no operator for the SIM, or an adapter answer outside its table
  kCompareNoProvider = 0,
  kCompareSame = 1,
  kCompareOtherProvider = 2,
  kCompareFileNewer = 3,
  kCompareDeviceNewer = 4,
  kCompareOtherModel = 5,
  kCompareGenericProvider = 6,
  kCompareUnreadableVersion = 8,
};

// How the core builds its three parts. The defaults are the real adapter, database and device
// manager; tests put their own in before the core is created.
struct CoreParts {
  std::function<IWexbrandAdapter*(Mendrake::IParvellMediator*)> createAdapter;
  std::function<IFirmwareDatabase*(Mendrake::IParvellMediator*, IFirmwareDatabaseHost*)> createDatabase;
  std::function<IMBNDeviceManager*()> createDeviceManager;
  // The pause after a device was taken, before its recommendation (the configured boot-up time).
  std::function<void(int milliseconds)> sleep;
};
CoreParts DefaultCoreParts();
// Replaces the parts for cores created from now on; returns the previous ones.
CoreParts SetCoreParts(CoreParts parts);
CoreParts CurrentCoreParts();

class CoreDatabaseHost;

class CVarnholt final : public IMBNDeviceObserver {
 public:
  // The singleton, created and initialized on first call; null when initialization fails.
  static CVarnholt* GetInstance();
  // The singleton as it is, without creating it.
  static CVarnholt* Existing();
  // Deletes the singleton (the library's unload).
  static void DeleteInstance();

  void Update() override;
  void OnDeviceEvent(int event) override;
  // Mediator requests of the adapter and the database.
  int Receive(int message, void* payload);

  bool GetDeviceInformation(DEVICE_INFORMATION* information);
  int CompareFirmware(CTString mcc, CTString mnc, CTString imageFile);
  int CheckProvider(CTString mcc, CTString mnc);
  int CheckVersion(CTString imageFile);
  bool DoesDeviceHaveThisFirmware(CTString mcc, CTString mnc, CTString imageFile);
  UpdateFirmwareResult UpdateFirmware(CTString mcc, CTString mnc, CTString imageFile, bool check, bool force);
  UpdateFirmwareResult UpdateFirmwareUnchecked(CTString imageFile);
  int DownloadFirmware(CTString imageFile, bool force);
  // Model and version ("1234.56789") of the device's firmware; either pointer may be null.
  bool GetDeviceFirmwareProperties(CTString* model, CTString* version);
  // "\r<text> n%" on the console, rewritten in place, and device event 30.
  void ShowProgress(int percent);

  // --- recommendation and update history ---
  FIRMWARE_RECOMMENDATION RecommendFirmwarePerSIM();
  bool SuggestFirmwareForDevice(FIRMWARE_RECOMMENDATION* recommendation);
  int LastUpdateRecommendation();
  bool FetchAllFirmwaresForDevice(CTString model, std::deque<FLS_IMAGE_LOCATION>& images, bool generic);

  // --- lists and packages ---
  bool GetListOfAvailableFirmwareFiles(std::deque<FIRMWARE_INFORMATION>* list);
  bool GetListOfFirmwareFilesMatchingSIM(std::deque<FIRMWARE_INFORMATION>* list);
  int AddFirmwareFile(CTString packagePath);
  bool RemoveFirmwareFile(FIRMWARE_INFORMATION firmware);
  bool UnzipFLZFileToATempDirectory(CTString packagePath, CTString* folder);
  void MergeSiblings(std::deque<FLS_IMAGE_LOCATION>& locations);

  // Guards m_MbnDevice and m_Recommendation; recursive, never held across a download.
  std::recursive_mutex& DeviceLock() { return m_DeviceLock; }
  // Queues device event 32 with a copy of the recommendation record (the dispatcher owns the
  // copy from then on). Call with DeviceLock() held.
  void RaiseRecommendationEvent();

  IWexbrandAdapter* Adapter() const { return m_pWexbrandAdapter; }
  IFirmwareDatabase* Database() const { return m_pFirmwareDatabase; }

 private:
  CVarnholt() = default;
  ~CVarnholt();
  CVarnholt(const CVarnholt&) = delete;
  CVarnholt& operator=(const CVarnholt&) = delete;

  bool Initialize();
  // Takes the manager's current device; with a device (and no flash-driver reboot) tells the
  // front end and runs the recommendation after the boot-up pause.
  void TakeDevice();
  bool ApplyFlashDriverWorkAround();
  void ReleaseCurrentDevice();

  IMBNDeviceManager* m_MbnDeviceManager = nullptr;
  IMBNDevice* m_MbnDevice = nullptr;
  IWexbrandAdapter* m_pWexbrandAdapter = nullptr;
  IFirmwareDatabase* m_pFirmwareDatabase = nullptr;

  std::unique_ptr<CoreDatabaseHost> m_pDatabaseHost;
  std::recursive_mutex m_DeviceLock;
  // The process-wide recommendation record, reset and refilled by every run.
  FIRMWARE_RECOMMENDATION m_Recommendation;
  CoreParts m_parts;
};

// The core's mediator: the adapter and the database reach the core only through it.
class CVarnholtInterfaceMediator final : public Mendrake::IParvellMediator {
 public:
  static CVarnholtInterfaceMediator* GetInstance();
  static void DeleteInstance();
  int Receive(int message, void* payload) override;

 private:
  CVarnholtInterfaceMediator() = default;
  ~CVarnholtInterfaceMediator() = default;
};

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
