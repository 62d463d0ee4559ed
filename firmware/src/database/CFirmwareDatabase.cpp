#include "Varnholt/CFirmwareDatabase.h"

#include <new>
#include <string>
#include <system_error>

#include "../table/CFirmwareTable.h"
#include "DataLog.h"
#include "FolderRead.h"
#include "PackageFolderCopy.h"
#include "PackagePaths.h"
#include "Mendrake/Parvell.h"
#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/fs/paths.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

CFirmwareDatabase* CFirmwareDatabase::s_instance = nullptr;

IFirmwareDatabase* CFirmwareDatabase::CreateInstance(IParvellMediator* mediator, IFirmwareDatabaseHost* host) {
  if (s_instance != nullptr) return s_instance;
  if (mediator == nullptr) return nullptr;
  auto* database = new (std::nothrow) CFirmwareDatabase(mediator, host);
  if (database == nullptr) {
    FW_DATA_LOG_ERROR("CFirmwareDatabase::CFirmwareDatabase() returns NULL!");
    return nullptr;
  }
  s_instance = database;
  if (!database->Initialize()) {
    FW_DATA_LOG_ERROR("Firmware database initialization fail.So, release instance");
    database->Release();
    return nullptr;
  }
  return database;
}

CFirmwareDatabase::CFirmwareDatabase(IParvellMediator* mediator, IFirmwareDatabaseHost* host)
    : m_Mediator(mediator), m_Host(host) {}

CFirmwareDatabase::~CFirmwareDatabase() = default;

void CFirmwareDatabase::Release() {
  if (s_instance == this) s_instance = nullptr;
  delete this;
}

bool CFirmwareDatabase::DoesFileOrDirectoryExist(CTString path) {
  const std::string text = Narrow(path);
  if (platform::fs::GetFileAttributes(text) != INVALID_FILE_ATTRIBUTES) return true;
  FW_DATA_LOG_ERROR("GetFileAttributes(%s) failed with: %d", text.c_str(),
                    static_cast<int>(platform::error::GetLastError()));
  return false;
}

bool CFirmwareDatabase::Initialize() {
  CTString dataFolder;
  if (!Parvell::GetProgramDataDir(dataFolder)) {
    FW_DATA_LOG_ERROR("Parvell::GetProgramDataDir() returned false");
    return false;
  }
  m_Root = dataFolder + u"\\FirmwareDatabase";
  const char16_t* configured = Parvell::GetCustomFirmwareDatabase();
  const CTString custom = configured != nullptr ? CTString(configured) : CTString();
  if (!custom.IsEmpty()) {
    if (!(custom == m_Root)) {
      InitializeCustom(custom);
      return true;
    }
    Parvell::SetCustomFirmwareDatabase(nullptr);
  }
  m_PreInstalled = m_Root + u"\\" + kPreInstalledFolder;
  m_ParvellInstalled = m_Root + u"\\" + kParvellInstalledFolder;
  if (!DoesFileOrDirectoryExist(m_PreInstalled) || !DoesFileOrDirectoryExist(m_ParvellInstalled)) return false;
  return CreateFirmwareTable();
}

void CFirmwareDatabase::InitializeCustom(CTString folder) {
  m_pTable = std::make_unique<CFirmwareTable>(folder);
  DatabaseFolderRead read;
  ParseFLSInformationFile(folder, &read);
  KeepFolderRead(read);
}

bool CFirmwareDatabase::CreateFirmwareTable() {
  m_pTable = std::make_unique<CFirmwareTable>(m_Root);
  DatabaseFolderRead preInstalled;
  const bool preInstalledRead = ParseFLSInformationFile(m_PreInstalled, &preInstalled);
  FW_DATA_LOG_TRACE("ParseFLSInformationFile m_PreInstalled returned %s", preInstalledRead ? "true" : "false");
  KeepFolderRead(preInstalled);
  DatabaseFolderRead userInstalled;
  const bool userInstalledRead = ParseFLSInformationFile(m_ParvellInstalled, &userInstalled);
  FW_DATA_LOG_TRACE("ParseFLSInformationFile m_ParvellInstalled returned %s", userInstalledRead ? "true" : "false");
  KeepFolderRead(userInstalled);
  return true;
}

bool CFirmwareDatabase::GetInstalledFirmwareFiles(std::deque<FLS_IMAGE_LOCATION>* list) {
  return m_pTable->GetFirmwareFiles(list, CTString(), CTString(), false, true);
}

bool CFirmwareDatabase::GetFirmwareFilesForDevice(CTString model, CTString plmn,
                                                  std::deque<FLS_IMAGE_LOCATION>* list) {
  return m_pTable->GetFirmwareFilesForDevice(model, plmn, list);
}

bool CFirmwareDatabase::HasFirmware(CTString model, CTString version) {
  return m_pTable->HasVisibleImage(model, version);
}

void CFirmwareDatabase::RemoveDirectoryAndContents(CTString path) {
  std::error_code error;
  std::filesystem::remove_all(platform::fs::ToNativePath(Narrow(path)), error);
  if (error) {
    FW_DATA_LOG_TRACE("SHFileOperation(%s) failed with: %d", Narrow(path).c_str(), error.value());
  }
}

CTString CFirmwareDatabase::CopyIntoDatabase(CTString packageFolder) {
  CTString name = LastPathComponent(packageFolder);
  std::string reason;
  if (!IsSafeRelativeName(name, &reason)) {
    FW_DATA_LOG_ERROR("Package folder %s refused: %s", Narrow(packageFolder).c_str(), reason.c_str());
    return CTString();
  }
  // A package folder of the same name may be there from an earlier import (temporary names
  // come round again): the new one gets a name of its own instead of merging into it.
  CTString target = m_ParvellInstalled + u"\\" + name;
  for (int suffix = 1; platform::fs::GetFileAttributes(Narrow(target)) != INVALID_FILE_ATTRIBUTES;
       ++suffix) {
    CTString numbered;
    numbered.Format(u"%s_%d", static_cast<const char16_t*>(name), suffix);
    target = m_ParvellInstalled + u"\\" + numbered;
  }
  const std::filesystem::path source = platform::fs::ToNativePath(Narrow(packageFolder));
  if (!CopyPackageFolder(source, platform::fs::ToNativePath(Narrow(target)), &reason)) {
    FW_DATA_LOG_ERROR("SHFileOperation folder copy failed with error code: %d (%s)", 1, reason.c_str());
    return CTString();
  }
  return target;
}

int CFirmwareDatabase::AddFirmwareFile(CTString packageFolder) {
  m_LastError = kDatabaseAddFailed;
  if (packageFolder.IsEmpty()) return m_LastError;
  if (m_ParvellInstalled.IsEmpty()) {
    FW_DATA_LOG_ERROR("Packages cannot be added while the custom firmware database %s is in use",
                      Narrow(m_pTable->Root()).c_str());
    return m_LastError;
  }
  RemovePackageFoldersNamedByNoList();
  const CTString folder = CopyIntoDatabase(packageFolder);
  if (folder.IsEmpty()) return m_LastError;
  RemoveDirectoryAndContents(packageFolder);

  // The table and the list on disk change only when the whole import holds. A package that
  // adds no row (its only image listed without an MCC, say) is refused: it would stay on disk
  // with nothing listing it.
  std::unique_ptr<CFirmwareTable> before = m_pTable->Clone();
  DatabaseFolderRead read;
  ParseFLSInformationFile(folder, &read);
  if (read.m_Added > 0) {
    if (m_pTable->FlushToDisk()) {
      KeepFolderRead(read);
      return 0;
    }
    FW_DATA_LOG_ERROR("The list of installed firmware could not be written; %s is not added",
                      Narrow(folder).c_str());
    m_LastError = kDatabaseAddFailed;
  }
  m_pTable = std::move(before);
  RemoveDirectoryAndContents(folder);
  return m_LastError;
}

bool CFirmwareDatabase::RemoveFirmwareFile(FLS_IMAGE_LOCATION location) {
  RemovePackageFoldersNamedByNoList();
  std::unique_ptr<CFirmwareTable> before = m_pTable->Clone();
  const CTString emptied = m_pTable->RemoveEntry(location.m_Location, location.m_pImage);
  if (m_ParvellInstalled.IsEmpty()) {
    // A custom database folder belongs to whoever configured it: its files stay.
    return true;
  }
  if (!m_pTable->FlushToDisk()) {
    FW_DATA_LOG_ERROR("The list of installed firmware could not be written; %s stays on disk",
                      Narrow(location.m_Location).c_str());
    m_pTable = std::move(before);
    return false;
  }
  return emptied.IsEmpty() || RemoveFirmwareFileFromDatabase(emptied);
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
