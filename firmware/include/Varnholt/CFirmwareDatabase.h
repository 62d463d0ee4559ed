// The firmware database: the folders of pre-installed and user-installed images, their
// FLSInformation.xml lists, the table filled from them and the automatic update after a read.
// A process-wide singleton made by the core with its mediator and the host services.
#pragma once

#include <deque>
#include <memory>

#include "Mendrake/CTString.h"
#include "Mendrake/Interfaces.h"
#include "Varnholt/FirmwareDatabaseHost.h"
#include "Varnholt/IFirmwareDatabase.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

class CFirmwareTable;
struct DatabaseFolderRead;

class CFirmwareDatabase final : public IFirmwareDatabase {
 public:
  using IParvellMediator = Interfaces::Mendrake::IParvellMediator;

  // The existing instance, or a new one initialised over the data folder; null without a
  // mediator (and no instance) or when initialisation fails. The host may be null: then no
  // device is known and no automatic update is queued.
  static IFirmwareDatabase* CreateInstance(IParvellMediator* mediator, IFirmwareDatabaseHost* host = nullptr);

  void Release() override;
  bool GetInstalledFirmwareFiles(std::deque<FLS_IMAGE_LOCATION>* list) override;
  bool GetFirmwareFilesForDevice(CTString model, CTString plmn, std::deque<FLS_IMAGE_LOCATION>* list) override;
  int AddFirmwareFile(CTString packageFolder) override;
  bool RemoveFirmwareFile(FLS_IMAGE_LOCATION location) override;
  bool HasFirmware(CTString model, CTString version) override;

  int GetLastError() const { return m_LastError; }

 private:
  CFirmwareDatabase(IParvellMediator* mediator, IFirmwareDatabaseHost* host);
  ~CFirmwareDatabase();

  bool Initialize();
  void InitializeCustom(CTString folder);
  bool CreateFirmwareTable();
  // Reads the folder's list into the table; true when every listed image was added. Files to
  // delete and the update candidate wait in `read` until the caller keeps the read.
  bool ParseFLSInformationFile(CTString folder, DatabaseFolderRead* read);
  // Deletes the displaced files and queues the automatic update of a kept read.
  void KeepFolderRead(const DatabaseFolderRead& read);
  // Copies the unpacked package into a new folder of ParvellInstalled; empty on failure.
  CTString CopyIntoDatabase(CTString packageFolder);
  bool DoesFileOrDirectoryExist(CTString path);
  void RemoveDirectoryAndContents(CTString path);
  bool AddFLSImageToTable(CTString folder, CTString name, CTString mcc, CTString mnc, CTString operatorName,
                          DatabaseFolderRead* read);
  bool GetVersionForFirmwareFile(CTString path, CTString* model, CTString* version, CTString* tag);
  void TestUpdateCandidate(CTString folder, CTString name, CTString mcc, CTString mnc, DatabaseFolderRead* read);
  void AutoUpdateAfterAdd(CTString mcc, CTString mnc, CTString imagePath, bool devicePresent);
  bool RemoveFirmwareFileFromDatabase(CTString text);
  // Removes (and logs) each folder of ParvellInstalled that neither the table nor the list on
  // disk names; nothing when that list cannot be read or an unreadable one was kept aside.
  void RemovePackageFoldersNamedByNoList();
  bool RemoveDirectoryContainingFile(CTString path);

  static CFirmwareDatabase* s_instance;

  CTString m_Root;
  CTString m_PreInstalled;
  CTString m_ParvellInstalled;
  std::unique_ptr<CFirmwareTable> m_pTable;
  IParvellMediator* m_Mediator;
  IFirmwareDatabaseHost* m_Host;
  int m_LastError = 0;
};

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
