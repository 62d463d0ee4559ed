/*
 * Runs the one firmware database of the process: an in-memory table built from the image lists of
 * a pre-installed and a user folder, or from one custom folder. Queries read the table alone.
 * Adding or removing a package starts with BeginChange, which takes the database lock and brings
 * the table up to date with the list on disk; the change is then made in the table, written out,
 * and undone from a clone if writing fails. Folders are marked while they come or go, and
 * m_UserListSeen tells this process's own writes from those of others.
 */
#include "Varnholt/CFirmwareDatabase.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <new>
#include <string>
#include <system_error>
#include <vector>

#include "../table/CFirmwareTable.h"
#include "DataLog.h"
#include "DatabaseLock.h"
#include "FolderRead.h"
#include "ImportMark.h"
#include "PackageFolderCopy.h"
#include "PackagePaths.h"
#include "Mendrake/Parvell.h"
#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/fs/folder_entries.h"
#include "platform/fs/input_file.h"
#include "platform/fs/paths.h"
#include "platform/owned_fd.h"
#include "platform/text/ascii_case.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

std::filesystem::path NativeOf(CTString path) { return platform::fs::ToNativePath(Narrow(path)); }

// A folder of the database, opened for the names made and removed in it.
platform::OwnedFd OpenFolder(CTString path) {
  return platform::OwnedFd(::open(NativeOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Temporary names come round again, and a folder may be there that no list names (a user's own):
// a package never merges into a folder that exists or that a list names, whatever its case.
bool IsNameTaken(int userFolder, const std::string& name, const CFirmwareTable& table) {
  // The disk and the table are both asked, because a row may name a folder that is gone from disk
  // and a folder may have no row.
  if (!platform::fs::FindEntryNoCaseAt(userFolder, name).empty()) return true;
  for (const CTString& text : table.UserInstalledFileTexts()) {
    const std::u16string file = static_cast<std::u16string>(text);
    // The part before the first separator is the package folder: "Pack_1\image.fls" gives
    // "Pack_1". A text without a separator is compared whole.
    const std::string folder = Narrow(CTString(file.substr(0, file.find_first_of(u"\\/"))));
    if (platform::text::EqualsNoCaseAscii(folder, name)) return true;
  }
  return false;
}

}  // namespace

CFirmwareDatabase* CFirmwareDatabase::s_instance = nullptr;

IFirmwareDatabase* CFirmwareDatabase::CreateInstance(IParvellMediator* mediator, IFirmwareDatabaseHost* host) {
  // Later calls get the existing database, and their mediator and host are ignored.
  if (s_instance != nullptr) return s_instance;
  if (mediator == nullptr) return nullptr;
  auto* database = new (std::nothrow) CFirmwareDatabase(mediator, host);
  if (database == nullptr) {
    FW_DATA_LOG_ERROR("CFirmwareDatabase::CFirmwareDatabase() returns NULL!");
    return nullptr;
  }
  // Set before Initialize runs; on failure Release clears it again, so a later call can try
  // afresh.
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

// Every pointer handed out by CreateInstance is dead after this, since all callers share the one
// object.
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
    // A custom folder that is the standard root counts as no custom folder: the setting is cleared
    // and the normal start goes on.
    if (!(custom == m_Root)) {
      // m_PreInstalled and m_ParvellInstalled stay empty on this path. AddFirmwareFile and
      // RemoveFirmwareFile test the latter to recognise a custom database. The start succeeds
      // whether or not the list could be read.
      InitializeCustom(custom);
      return true;
    }
    Parvell::SetCustomFirmwareDatabase(nullptr);
  }
  m_PreInstalled = m_Root + u"\\" + kPreInstalledFolder;
  m_ParvellInstalled = m_Root + u"\\" + kParvellInstalledFolder;
  if (!DoesFileOrDirectoryExist(m_PreInstalled) || !DoesFileOrDirectoryExist(m_ParvellInstalled)) return false;
  // Read under the lock: another process's change is then either wholly there or not yet.
  const DatabaseLock lock(NativeOf(m_Root));
  if (!lock.IsHeld()) {
    FW_DATA_LOG_ERROR("The firmware database %s cannot be locked: %s", Narrow(m_Root).c_str(), lock.Failure().c_str());
    return false;
  }
  return CreateFirmwareTable(true);
}

void CFirmwareDatabase::InitializeCustom(CTString folder) {
  m_pTable = std::make_unique<CFirmwareTable>(folder);
  DatabaseFolderRead read;
  ParseFLSInformationFile(folder, &read);
  KeepFolderRead(read);
}

// With keep, which Initialize passes, the folder reads are remembered and displaced copies are
// written out of the list. RefreshTable passes false, so reading again in the middle of a change
// writes nothing here. A list that fails to parse is only traced, and the result is still true.
bool CFirmwareDatabase::CreateFirmwareTable(bool keep) {
  m_pTable = std::make_unique<CFirmwareTable>(m_Root);
  DatabaseFolderRead preInstalled;
  const bool preInstalledRead = ParseFLSInformationFile(m_PreInstalled, &preInstalled);
  FW_DATA_LOG_TRACE("ParseFLSInformationFile m_PreInstalled returned %s", preInstalledRead ? "true" : "false");
  if (keep) KeepFolderRead(preInstalled);
  DatabaseFolderRead userInstalled;
  const bool userInstalledRead = ParseFLSInformationFile(m_ParvellInstalled, &userInstalled);
  FW_DATA_LOG_TRACE("ParseFLSInformationFile m_ParvellInstalled returned %s", userInstalledRead ? "true" : "false");
  m_pTable->KeepListedRows(std::move(userInstalled.m_NotTaken));
  if (keep) {
    KeepFolderRead(userInstalled);
    // A list naming an image twice over gave it to the later package and deleted the earlier
    // copy: the list no longer names that copy.
    if (!userInstalled.m_DisplacedFiles.empty()) m_pTable->FlushToDisk();
  }
  // Taken after the possible flush above, so that this write is not mistaken for another program's
  // change.
  m_UserListSeen = SnapshotOfUserList();
  return true;
}

CFirmwareDatabase::ListSnapshot CFirmwareDatabase::SnapshotOfUserList() const {
  ListSnapshot snapshot;
  const int failure = platform::fs::ReadInputFile(NativeOf(m_ParvellInstalled + u"\\" + kImageListFileName),
                                                  snapshot.bytes);
  snapshot.present = failure == 0;
  // A missing list is a valid state: ENOENT gives present false and readable true. Another
  // failure, such as EACCES, gives false for both, and RefreshTable refuses to rebuild from it.
  snapshot.readable = failure == 0 || failure == ENOENT;
  return snapshot;
}

bool CFirmwareDatabase::RefreshTable() {
  const ListSnapshot now = SnapshotOfUserList();
  if (now == m_UserListSeen) return true;
  const CTString list = m_ParvellInstalled + u"\\" + kImageListFileName;
  std::vector<ListedImage> rows;
  // This is a trial read whose rows are thrown away. It keeps the current table in place when the
  // changed list cannot be parsed; a missing or empty list passes and leads to a rebuild.
  if (!now.readable || ReadImageListFile(list, &rows, nullptr) == ImageListRead::kUnreadable) {
    FW_DATA_LOG_ERROR("%s was changed by another program and cannot be read; the database is not changed",
                      Narrow(list).c_str());
    return false;
  }
  FW_DATA_LOG_TRACE("%s was changed by another program; the database is read again", Narrow(list).c_str());
  return CreateFirmwareTable(false);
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
  // The error_code overload does not report failures by exception, and a path that does not exist
  // is no error. Failures are only traced, so callers cannot tell that something was left behind.
  std::filesystem::remove_all(platform::fs::ToNativePath(Narrow(path)), error);
  if (error) {
    FW_DATA_LOG_TRACE("SHFileOperation(%s) failed with: %d", Narrow(path).c_str(), error.value());
  }
}

// Every change to the standard database starts here. The lock lands in the caller's optional and
// must live until the change is finished; an empty descriptor means that nothing may be changed,
// even if the lock is held.
platform::OwnedFd CFirmwareDatabase::BeginChange(std::optional<DatabaseLock>* lock) {
  lock->emplace(NativeOf(m_Root));
  platform::OwnedFd userFolder = OpenFolder(m_ParvellInstalled);
  if (!(*lock)->IsHeld() || !userFolder) {
    FW_DATA_LOG_ERROR("The firmware database %s cannot be changed: %s", Narrow(m_Root).c_str(),
                      (*lock)->IsHeld() ? std::strerror(errno) : (*lock)->Failure().c_str());
    return {};
  }
  // The table must match the list before it is altered, or writing it back would drop what another
  // process has added.
  if (!RefreshTable()) return {};
  RemoveFoldersOfDeadImports(userFolder.get());
  return userFolder;
}

// Returns the new folder's full path with its mark set, or an empty text with the mark reset.
CTString CFirmwareDatabase::CopyIntoDatabase(CTString packageFolder, int userFolder, std::optional<ImportMark>* mark) {
  const CTString name = LastPathComponent(packageFolder);
  std::string reason;
  if (!IsSafeRelativeName(name, &reason)) {
    FW_DATA_LOG_ERROR("Package folder %s refused: %s", Narrow(packageFolder).c_str(), reason.c_str());
    return CTString();
  }
  // The folder is made here, with a create that fails when the name exists: what is copied
  // into it, and removed again on failure, is this import's alone.
  std::string target;
  constexpr int kNameAttempts = 1000;
  // The plain name is tried first, then numbered ones: if "Pack" and "Pack_1" are taken, the
  // package goes into "Pack_2". The last try is "Pack_999".
  for (int suffix = 0; target.empty() && suffix < kNameAttempts; ++suffix) {
    std::string candidate = Narrow(name);
    if (suffix > 0) candidate += "_" + std::to_string(suffix);
    if (IsNameTaken(userFolder, candidate, *m_pTable)) continue;
    if (::mkdirat(userFolder, candidate.c_str(), 0777) == 0) {
      target = candidate;
    } else if (errno != EEXIST) {
      // EEXIST means that the name appeared after the check above, so the next suffix is tried.
      // Other errors would hit each name alike and end the search.
      reason = std::strerror(errno);
      break;
    }
  }
  if (target.empty()) {
    FW_DATA_LOG_ERROR("SHFileOperation folder copy failed with error code: %d (no folder for %s: %s)", 1,
                      Narrow(name).c_str(), reason.empty() ? "every name is taken" : reason.c_str());
    return CTString();
  }
  const CTString folder = m_ParvellInstalled + u"\\" + CTString(target);
  // O_NOFOLLOW makes the open fail if the name is a symbolic link by now, so the mark goes only
  // into a real folder.
  const platform::OwnedFd made(::openat(userFolder, target.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (made) *mark = ImportMark::Place(made.get());
  // The caller passes an empty mark, so this catches a failed open as well as a failed Place.
  if (!mark->has_value()) {
    FW_DATA_LOG_ERROR("%s cannot be marked as an import under way: %s", Narrow(folder).c_str(), std::strerror(errno));
  } else if (CopyPackageContents(NativeOf(packageFolder), NativeOf(folder), kImportMarkName, &reason)) {
    return folder;
  } else {
    FW_DATA_LOG_ERROR("SHFileOperation folder copy failed with error code: %d (%s)", 1, reason.c_str());
  }
  if (!RemoveMarkedFolder(userFolder, target, &reason)) {
    FW_DATA_LOG_ERROR("RemoveDirectory(%s) failed: %s", Narrow(folder).c_str(), reason.c_str());
  }
  mark->reset();
  return CTString();
}

// Returns 0 on success and the error code set here on every other path.
int CFirmwareDatabase::AddFirmwareFile(CTString packageFolder) {
  m_LastError = kDatabaseAddFailed;
  if (packageFolder.IsEmpty()) return m_LastError;
  if (m_ParvellInstalled.IsEmpty()) {
    FW_DATA_LOG_ERROR("Packages cannot be added while the custom firmware database %s is in use",
                      Narrow(m_pTable->Root()).c_str());
    return m_LastError;
  }
  // Copy, read, list and clean-up are one change: no other process changes the database meanwhile.
  std::optional<DatabaseLock> lock;
  const platform::OwnedFd userFolder = BeginChange(&lock);
  if (!userFolder) return m_LastError;
  std::optional<ImportMark> mark;
  const CTString folder = CopyIntoDatabase(packageFolder, userFolder.get(), &mark);
  if (folder.IsEmpty()) return m_LastError;
  // A failed copy has returned above, so the source folder is deleted only once its contents are
  // in the database.
  RemoveDirectoryAndContents(packageFolder);

  // The table and the list on disk change only when the whole import holds. A package that
  // adds no row (its only image listed without an MCC, say) is refused: it would stay on disk
  // with nothing listing it.
  std::unique_ptr<CFirmwareTable> before = m_pTable->Clone();
  DatabaseFolderRead read;
  ParseFLSInformationFile(folder, &read);
  if (read.m_Added > 0) {
    // Packages whose images the new one displaces go as a removal's do.
    std::vector<std::pair<std::string, ImportMark>> going;
    // Displaced folders are marked before the list is written but removed only afterwards, since
    // until then the list on disk still names them.
    for (const CTString& text : read.m_DisplacedFiles) {
      if (auto folderGoing = MarkPackageFolderGoing(userFolder.get(), text)) going.push_back(std::move(*folderGoing));
    }
    if (m_pTable->FlushToDisk()) {
      // Without a new snapshot the next RefreshTable would take this write for another program's
      // and rebuild the table.
      m_UserListSeen = SnapshotOfUserList();
      // The list names the folder now: it is the database's, no longer the import's.
      mark->Clear();
      KeepFolderRead(read);
      for (auto& folderGoing : going) FinishPackageFolderGoing(userFolder.get(), folderGoing);
      return 0;
    }
    FW_DATA_LOG_ERROR("The list of installed firmware could not be written; %s is not added",
                      Narrow(folder).c_str());
    m_LastError = kDatabaseAddFailed;
  }
  // Reached when no row was added or the list could not be written. The old table returns first,
  // then the copied folder goes, as no list names it.
  m_pTable = std::move(before);
  std::string reason;
  if (!RemoveMarkedFolder(userFolder.get(), Narrow(LastPathComponent(folder)), &reason)) {
    FW_DATA_LOG_ERROR("RemoveDirectory(%s) failed: %s", Narrow(folder).c_str(), reason.c_str());
  }
  return m_LastError;
}

bool CFirmwareDatabase::RemoveFirmwareFile(FLS_IMAGE_LOCATION location) {
  // A copy: reading the table again frees the rows the location may point into.
  std::optional<FLS_IMAGE> image;
  if (location.m_pImage != nullptr) image = *location.m_pImage;
  // A location without an image stays null here, so RemoveEntry sees the same case the caller
  // gave.
  const FLS_IMAGE* removed = image ? &*image : nullptr;
  if (m_ParvellInstalled.IsEmpty()) {
    // A custom database folder belongs to whoever configured it: its files stay.
    m_pTable->RemoveEntry(location.m_Location, removed);
    return true;
  }
  std::optional<DatabaseLock> lock;
  const platform::OwnedFd userFolder = BeginChange(&lock);
  if (!userFolder) return false;
  std::unique_ptr<CFirmwareTable> before = m_pTable->Clone();
  // The result names what no longer has a row and can leave the disk; it is empty when there is
  // nothing to delete.
  const CTString emptied = m_pTable->RemoveEntry(location.m_Location, removed);
  std::optional<std::pair<std::string, ImportMark>> going = MarkPackageFolderGoing(userFolder.get(), emptied);
  if (!m_pTable->FlushToDisk()) {
    // The list still names the folder: its mark is cleared by the next change.
    FW_DATA_LOG_ERROR("The list of installed firmware could not be written; %s stays on disk",
                      Narrow(location.m_Location).c_str());
    m_pTable = std::move(before);
    return false;
  }
  m_UserListSeen = SnapshotOfUserList();
  // The list is already written, so false from here means that the entry is gone but its files
  // could not be deleted.
  const bool deleted = emptied.IsEmpty() || RemoveFirmwareFileFromDatabase(emptied);
  if (going) FinishPackageFolderGoing(userFolder.get(), *going);
  return deleted;
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
