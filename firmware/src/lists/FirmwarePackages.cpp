// Importing a firmware package (.flz) into the database and removing an image with its
// sibling rows.
#include <deque>
#include <mutex>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Mendrake/CZipit.h"
#include "Mendrake/Parvell.h"
#include "Varnholt/CVarnholt.h"
#include "database/DataLog.h"
#include "platform/fs/paths.h"

namespace Korvo::Ostrand::Interfaces::Varnholt {
namespace {

using BaseComponents::FirmwareDatabase::FLS_IMAGE;
using BaseComponents::FirmwareDatabase::Narrow;

// The package's file name: the text after its last separator (either slash, as the platform
// takes both).
CTString PackageFileName(CTString path) {
  const std::u16string text = static_cast<std::u16string>(path);
  const std::size_t separator = text.find_last_of(u"\\/");
  return separator == std::u16string::npos ? path : CTString(text.substr(separator + 1));
}

// A folder of the user's Temp that is removed, with all it holds, when the object goes,
// unless it is kept.
class WorkingFolder {
 public:
  explicit WorkingFolder(CTString folder) : m_Folder(std::move(folder)) {}
  ~WorkingFolder() {
    if (m_Folder.IsEmpty()) return;
    std::error_code error;
    std::filesystem::remove_all(platform::fs::ToNativePath(Narrow(m_Folder)), error);
    if (error) {
      FW_DATA_LOG_ERROR("RemoveDirectory(%s) failed with: %d", Narrow(m_Folder).c_str(), error.value());
    }
  }
  WorkingFolder(const WorkingFolder&) = delete;
  WorkingFolder& operator=(const WorkingFolder&) = delete;

  void Keep() { m_Folder = CTString(); }

 private:
  CTString m_Folder;
};

}  // namespace

int CVarnholt::AddFirmwareFile(CTString packagePath) {
  CTString folder;
  if (!UnzipFLZFileToATempDirectory(packagePath, &folder)) return 1;
  // The working folder in the user's Temp is the import's alone: it goes however the import
  // ends (the database moves what it keeps out of it first).
  const WorkingFolder working(folder);
  // See FirmwareLists.cpp: the database is used under the core's DeviceLock.
  std::lock_guard held(m_DeviceLock);
  if (m_pFirmwareDatabase == nullptr) return 1;
  return m_pFirmwareDatabase->AddFirmwareFile(folder);
}

bool CVarnholt::UnzipFLZFileToATempDirectory(CTString packagePath, CTString* folder) {
  if (folder == nullptr) return false;
  if (!Parvell::IsFileOfType(packagePath, u".flz")) {
    FW_DATA_LOG_ERROR("%s is not a .flz file", Narrow(packagePath).c_str());
    return false;
  }
  CTString temporary;
  if (!Parvell::CreateDirectoryInTempDir(&temporary, u"FLZ")) return false;
  // A copy or an extraction that fails leaves nothing behind: not the copy of the package,
  // nor the entries extracted before the one that could not be put in place.
  WorkingFolder working(temporary);
  const CTString archive = temporary + u"\\" + Parvell::ChangeFileType(PackageFileName(packagePath), u".zip");
  std::error_code error;
  const std::filesystem::path nativeArchive = platform::fs::ToNativePath(Narrow(archive));
  if (!std::filesystem::copy_file(platform::fs::ToNativePath(Narrow(packagePath)), nativeArchive,
                                  std::filesystem::copy_options::none, error)) {
    FW_DATA_LOG_ERROR("CopyFile(%s, %s) failed with: %d", Narrow(packagePath).c_str(), Narrow(archive).c_str(),
                      error.value());
    return false;
  }
  CZipit zip;
  if (!zip.Unzip(archive, temporary)) return false;
  if (!std::filesystem::remove(nativeArchive, error)) {
    FW_DATA_LOG_TRACE("DeleteFile(%s) failed with: %d", Narrow(archive).c_str(), error.value());
  }
  working.Keep();
  *folder = temporary;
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
