// The firmware database: the folders of pre-installed and user-installed images, their
// FLSInformation.xml lists, the table filled from them and the automatic update after a read.
// A process-wide singleton made by the core with its mediator and the host services.
#pragma once

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "Mendrake/CTString.h"
#include "Mendrake/Interfaces.h"
#include "platform/owned_fd.h"
#include "Varnholt/FirmwareDatabaseHost.h"
#include "Varnholt/IFirmwareDatabase.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

class CFirmwareTable;
class DatabaseLock;
class ImportMark;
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

  // What the list of user-installed images held when this process last read or wrote it.
  struct ListSnapshot {
    bool readable = true;
    bool present = false;
    std::string bytes;
    bool operator==(const ListSnapshot& other) const = default;
  };

  bool Initialize();
  void InitializeCustom(CTString folder);
  // Reads both folders' lists into a new table (the caller holds the database lock); with
  // `keep`, the reads are kept as at start-up (displaced files deleted, automatic update).
  bool CreateFirmwareTable(bool keep);
  ListSnapshot SnapshotOfUserList() const;
  // Before a change, under the database lock: the table is read again when another process
  // changed the list since this one read or wrote it. False (nothing may change) when the list
  // cannot be read now.
  bool RefreshTable();
  // Starts a change: takes the database's lock into `lock`, makes the table current and removes
  // what imports that died left. The open ParvellInstalled folder, or none when nothing may change.
  platform::OwnedFd BeginChange(std::optional<DatabaseLock>* lock);
  // Reads the folder's list into the table; true when every listed image was added. Files to
  // delete and the update candidate wait in `read` until the caller keeps the read.
  bool ParseFLSInformationFile(CTString folder, DatabaseFolderRead* read);
  // Deletes the displaced files and queues the automatic update of a kept read.
  void KeepFolderRead(const DatabaseFolderRead& read);
  // Makes a new folder of ParvellInstalled (the open `userFolder`) for the unpacked package,
  // marks it as this import's and copies the package into it; its path, or empty on failure
  // (then nothing of it is left).
  CTString CopyIntoDatabase(CTString packageFolder, int userFolder, std::optional<ImportMark>* mark);
  bool DoesFileOrDirectoryExist(CTString path);
  void RemoveDirectoryAndContents(CTString path);
  bool AddFLSImageToTable(CTString folder, CTString name, CTString mcc, CTString mnc, CTString operatorName,
                          DatabaseFolderRead* read);
  bool GetVersionForFirmwareFile(CTString path, CTString* model, CTString* version, CTString* tag);
  void TestUpdateCandidate(CTString folder, CTString name, CTString mcc, CTString mnc, DatabaseFolderRead* read);
  void AutoUpdateAfterAdd(CTString mcc, CTString mnc, CTString imagePath, bool devicePresent);
  bool RemoveFirmwareFileFromDatabase(CTString text);
  // Removes the package folders of ParvellInstalled (the open `userFolder`) that imports which
  // died left before a list named them; every other folder no list names stays, with a log
  // line. Nothing while an unreadable list is kept aside (it may name them).
  void RemoveFoldersOfDeadImports(int userFolder);
  bool RemoveDirectoryContainingFile(CTString path);
  // A removal that takes the last row naming a package folder marks the folder as its change
  // before the list is written, so a removal killed before the folder's files are gone leaves
  // it as a change that died. The folder's name and its mark, or nothing.
  std::optional<std::pair<std::string, ImportMark>> MarkPackageFolderGoing(int userFolder, CTString emptied);
  // After the removal: a folder that holds only its mark goes; one that keeps other files (what
  // the package held besides its images) stays, unmarked.
  void FinishPackageFolderGoing(int userFolder, std::pair<std::string, ImportMark>& going);

  static CFirmwareDatabase* s_instance;

  CTString m_Root;
  CTString m_PreInstalled;
  CTString m_ParvellInstalled;
  std::unique_ptr<CFirmwareTable> m_pTable;
  IParvellMediator* m_Mediator;
  IFirmwareDatabaseHost* m_Host;
  int m_LastError = 0;
  ListSnapshot m_UserListSeen;
};

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
