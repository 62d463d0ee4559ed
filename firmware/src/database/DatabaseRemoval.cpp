// Deleting the image files of user-installed packages, and their folders once empty.
#include <filesystem>
#include <string>
#include <system_error>

#include "../table/CFirmwareTable.h"
#include "DataLog.h"
#include "PackagePaths.h"
#include "Varnholt/CFirmwareDatabase.h"
#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/fs/paths.h"
#include "platform/text/ascii_case.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

int LastError() { return static_cast<int>(platform::error::GetLastError()); }

bool HoldsImageFile(const std::filesystem::path& folder) {
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end;
       entry.increment(error)) {
    const std::string extension = entry->path().extension().string();
    if (platform::text::EqualsNoCaseAscii(extension, ".fls")) return true;
  }
  return false;
}

}  // namespace

bool CFirmwareDatabase::RemoveFirmwareFileFromDatabase(CTString text) {
  if (text.IsEmpty()) return true;
  std::string reason;
  // Only files below the user-installed folder are ever deleted, whatever the text names.
  CTString path = IsInsideFolder(text, m_ParvellInstalled, nullptr) ? text : m_ParvellInstalled + u"\\" + text;
  if (m_ParvellInstalled.IsEmpty() || !IsInsideFolder(path, m_ParvellInstalled, &reason)) {
    FW_DATA_LOG_ERROR("%s is not deleted: %s", Narrow(text).c_str(), reason.c_str());
    return false;
  }
  const std::string file = Narrow(path);
  // A file a row still names is in use (a row for another network, or one whose image is
  // away): the removal of a row the table no longer holds (another process removed it) has
  // nothing of its own to delete.
  if (m_pTable->ListsFile(path)) {
    FW_DATA_LOG_TRACE("%s is still listed; it stays", file.c_str());
    return true;
  }
  const DWORD attributes = platform::fs::GetFileAttributes(file);
  if (attributes == INVALID_FILE_ATTRIBUTES) return true;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    FW_DATA_LOG_ERROR("%s is a folder, not an image file; it is not deleted", file.c_str());
    return false;
  }
  if (!platform::fs::DeleteFile(file)) {
    FW_DATA_LOG_ERROR("DeleteFile(%s) failed with: %d", file.c_str(), LastError());
    if ((attributes & FILE_ATTRIBUTE_READONLY) == 0) {
      FW_DATA_LOG_ERROR("File does not have a read-only attribute. Attributes(%x)", attributes);
      return false;
    }
    std::error_code error;
    const std::filesystem::path native = platform::fs::ToNativePath(file);
    const std::filesystem::perms before = std::filesystem::status(native, error).permissions();
    std::filesystem::permissions(native, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 error);
    if (error) {
      FW_DATA_LOG_ERROR("SetFileAttributes(%s) failed with: %d", file.c_str(), error.value());
      return false;
    }
    if (!platform::fs::DeleteFile(file)) {
      FW_DATA_LOG_ERROR("DeleteFile(%s) failed with: %d", file.c_str(), LastError());
      std::filesystem::permissions(native, before, error);
      return false;
    }
  }
  RemoveDirectoryContainingFile(path);
  return true;
}

bool CFirmwareDatabase::RemoveDirectoryContainingFile(CTString path) {
  const int separator = path.ReverseFind(u"\\");
  if (separator < 0) return false;
  const CTString folder = path.SubStr(0, separator);
  // The user-installed folder itself, with the list of every package, always stays.
  if (!IsInsideFolder(folder, m_ParvellInstalled, nullptr)) return false;
  const std::filesystem::path native = platform::fs::ToNativePath(Narrow(folder));
  if (HoldsImageFile(native)) return false;
  const std::string list = Narrow(folder + u"\\" + kImageListFileName);
  if (!platform::fs::DeleteFile(list) && platform::error::GetLastError() != 2) {
    FW_DATA_LOG_ERROR("DeleteFile(%s) failed with: %x", list.c_str(), LastError());
    return false;
  }
  std::error_code error;
  if (!std::filesystem::remove(native, error)) {
    FW_DATA_LOG_ERROR("RemoveDirectory(%s) failed with: %x", Narrow(folder).c_str(), error.value());
    return false;
  }
  return true;
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
