// Importing a firmware package (.flz) into the database and removing an image with its
// sibling rows.
#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Mendrake/CZipit.h"
#include "Mendrake/Parvell.h"
#include "Varnholt/CVarnholt.h"
#include "database/DataLog.h"
#include "database/DeadImports.h"
#include "database/ImportMark.h"
#include "platform/fs/paths.h"
#include "platform/owned_fd.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

using BaseComponents::FirmwareDatabase::CleanUpAfterDeadImports;
using BaseComponents::FirmwareDatabase::DeadImportCleanup;
using BaseComponents::FirmwareDatabase::FLS_IMAGE;
using BaseComponents::FirmwareDatabase::ImportMark;
using BaseComponents::FirmwareDatabase::kImportMarkName;
using BaseComponents::FirmwareDatabase::Narrow;
using BaseComponents::FirmwareDatabase::RemoveMarkedFolder;

// The package's file name: the text after its last separator (either slash, as the platform
// takes both).
CTString PackageFileName(CTString path) {
  const std::u16string text = static_cast<std::u16string>(path);
  const std::size_t separator = text.find_last_of(u"\\/");
  return separator == std::u16string::npos ? path : CTString(text.substr(separator + 1));
}

// An import's working folder in the user's Temp: made under a new name, marked as this import's
// while it runs, and removed (its mark last) however the import ends, unless it is kept.
class WorkingFolder {
 public:
  static std::optional<WorkingFolder> Make() {
    CTString folder;
    if (!Parvell::CreateDirectoryInTempDir(&folder, u"FLZ")) return std::nullopt;
    WorkingFolder working(folder);
    const std::filesystem::path native = platform::fs::ToNativePath(Narrow(folder));
    const platform::OwnedFd made(::open(native.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (made) working.m_Mark = ImportMark::Place(made.get());
    if (!working.m_Mark) {
      FW_DATA_LOG_ERROR("%s cannot be marked as an import under way: %s", native.string().c_str(), std::strerror(errno));
      return std::nullopt;
    }
    return working;
  }

  WorkingFolder(WorkingFolder&& other) noexcept
      : m_Folder(std::exchange(other.m_Folder, CTString())), m_Mark(std::move(other.m_Mark)) {
    other.m_Mark.reset();
  }
  WorkingFolder& operator=(WorkingFolder&&) = delete;
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  ~WorkingFolder() {
    if (m_Folder.IsEmpty()) return;
    const std::filesystem::path native = platform::fs::ToNativePath(Narrow(m_Folder));
    const platform::OwnedFd parent(::open(native.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    std::string reason = std::strerror(errno);
    if (!parent || !RemoveMarkedFolder(parent.get(), native.filename().string(), &reason)) {
      FW_DATA_LOG_ERROR("RemoveDirectory(%s) failed: %s", Narrow(m_Folder).c_str(), reason.c_str());
    }
  }

  const CTString& Path() const { return m_Folder; }
  // An entry unpacked into the folder did not take the mark's place.
  bool IsStillMarked() const { return m_Mark && m_Mark->IsInPlace(); }
  // The folder stays; its mark too, which tells it as an import's once this process has ended.
  void Keep() { m_Folder = CTString(); }

 private:
  explicit WorkingFolder(CTString folder) : m_Folder(std::move(folder)) {}

  CTString m_Folder;
  std::optional<ImportMark> m_Mark;
};

// The working folders in the user's Temp of imports that died (killed during their unpack or
// their copy) go at the next import; nothing else there is touched.
void RemoveWorkingFoldersOfDeadImports() {
  std::filesystem::path temp;
  try {
    temp = platform::fs::KnownFolderPath(platform::fs::KnownFolder::kTemp);
  } catch (const std::exception& refused) {
    FW_DATA_LOG_ERROR("The temporary folder is not cleaned: %s", refused.what());
    return;
  }
  const platform::OwnedFd folder(::open(temp.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return;
  CleanUpAfterDeadImports(DeadImportCleanup{folder.get(), temp.string(), {}, false});
}

// The package unpacked into a new working folder; nothing when it cannot be (the folder is gone
// again then).
std::optional<WorkingFolder> Unpack(CTString packagePath) {
  if (!Parvell::IsFileOfType(packagePath, u".flz")) {
    FW_DATA_LOG_ERROR("%s is not a .flz file", Narrow(packagePath).c_str());
    return std::nullopt;
  }
  std::optional<WorkingFolder> working = WorkingFolder::Make();
  if (!working) return std::nullopt;
  // A copy or an extraction that fails leaves nothing behind: not the copy of the package,
  // nor the entries extracted before the one that could not be put in place.
  const CTString archive = working->Path() + u"\\" + Parvell::ChangeFileType(PackageFileName(packagePath), u".zip");
  std::error_code error;
  const std::filesystem::path nativeArchive = platform::fs::ToNativePath(Narrow(archive));
  if (!std::filesystem::copy_file(platform::fs::ToNativePath(Narrow(packagePath)), nativeArchive,
                                  std::filesystem::copy_options::none, error)) {
    FW_DATA_LOG_ERROR("CopyFile(%s, %s) failed with: %d", Narrow(packagePath).c_str(), Narrow(archive).c_str(),
                      error.value());
    return std::nullopt;
  }
  CZipit zip;
  if (!zip.Unzip(archive, working->Path())) return std::nullopt;
  if (!working->IsStillMarked()) {
    FW_DATA_LOG_ERROR("%s is refused: it holds an entry named %s, which marks an import's own folders",
                      Narrow(packagePath).c_str(), kImportMarkName);
    return std::nullopt;
  }
  if (!std::filesystem::remove(nativeArchive, error)) {
    FW_DATA_LOG_TRACE("DeleteFile(%s) failed with: %d", Narrow(archive).c_str(), error.value());
  }
  return working;
}

}  // namespace

int CVarnholt::AddFirmwareFile(CTString packagePath) {
  RemoveWorkingFoldersOfDeadImports();
  // The working folder in the user's Temp is the import's alone: it goes however the import
  // ends (the database moves what it keeps out of it first).
  const std::optional<WorkingFolder> working = Unpack(packagePath);
  if (!working) return 1;
  // See FirmwareLists.cpp: the database is used under the core's DeviceLock.
  std::lock_guard held(m_DeviceLock);
  if (m_pFirmwareDatabase == nullptr) return 1;
  return m_pFirmwareDatabase->AddFirmwareFile(working->Path());
}

bool CVarnholt::UnzipFLZFileToATempDirectory(CTString packagePath, CTString* folder) {
  if (folder == nullptr) return false;
  std::optional<WorkingFolder> working = Unpack(packagePath);
  if (!working) return false;
  *folder = working->Path();
  working->Keep();
  return true;
}

bool CVarnholt::RemoveFirmwareFile(FIRMWARE_INFORMATION firmware) {
  std::lock_guard held(m_DeviceLock);
  if (m_pFirmwareDatabase == nullptr) return false;
  std::deque<FLS_IMAGE_LOCATION> installed;
  if (!m_pFirmwareDatabase->GetInstalledFirmwareFiles(&installed)) return false;
  FLS_IMAGE image(firmware.m_MCC, firmware.m_MNC, firmware.m_Model, firmware.m_Version, firmware.m_VersionTag,
                  firmware.m_OperatorNameKey);
  // The rows are copied first: each removal changes the table the listed rows belong to.
  std::vector<std::pair<FLS_IMAGE, CTString>> siblings;
  for (const FLS_IMAGE_LOCATION& row : installed) {
    if (row.m_pImage->IsSiblingOf(image)) siblings.emplace_back(*row.m_pImage, row.m_Location);
  }
  bool removedAll = true;
  for (auto& [sibling, location] : siblings) {
    removedAll = m_pFirmwareDatabase->RemoveFirmwareFile({&sibling, location}) && removedAll;
  }
  return m_pFirmwareDatabase->RemoveFirmwareFile({&image, firmware.m_Location}) && removedAll;
}

}  // namespace Korvo::Ostrand::Interfaces::Varnholt
