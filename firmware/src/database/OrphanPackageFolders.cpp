// Package folders of ParvellInstalled that no list names: left by an import or a removal that
// was killed between copying or deleting files and writing the list. Nobody can list, use or
// remove them, so the next import or removal removes them.
#include <filesystem>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#include "../table/CFirmwareTable.h"
#include "CFLSInformationFile.h"
#include "DataLog.h"
#include "Varnholt/CFirmwareDatabase.h"
#include "platform/fs/paths.h"
#include "platform/text/ascii_case.h"
#include "platform/text/codec.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

std::string Folded(std::string name) {
  platform::text::MakeLowerAscii(name);
  return name;
}

// The package folder a user-installed file text names: its first component, folded to ASCII
// lower case as Windows compares names.
std::string PackageFolderOf(const CTString& fileText) {
  const std::u16string text = static_cast<std::u16string>(fileText);
  return Folded(platform::text::Utf16ToUtf8(text.substr(0, text.find_first_of(u"\\/"))));
}

}  // namespace

void CFirmwareDatabase::RemovePackageFoldersNamedByNoList() {
  if (m_ParvellInstalled.IsEmpty()) return;
  std::set<std::string> named;
  for (const CTString& text : m_pTable->UserInstalledFileTexts()) named.insert(PackageFolderOf(text));
  // Rows the table could not take when it was read (an unreadable image, say) are still named
  // by the list on disk: their folders stay. A list that cannot be read, now or when the
  // database was read (then it was kept aside), names nothing that can be trusted: nothing is
  // removed.
  std::vector<ListedImage> listed;
  switch (ReadImageListFile(m_ParvellInstalled + u"\\" + kImageListFileName, &listed, nullptr)) {
    case ImageListRead::kUnreadable:
      return;
    case ImageListRead::kMissing:
    case ImageListRead::kEmpty:
    case ImageListRead::kRead:
      break;
  }
  for (const ListedImage& image : listed) named.insert(PackageFolderOf(image.m_Name));

  const std::filesystem::path folder = platform::fs::ToNativePath(Narrow(m_ParvellInstalled));
  const std::string setAside = Folded(Narrow(CTString(kImageListFileName) + u".unreadable"));
  std::vector<std::filesystem::path> orphans;
  std::error_code error;
  for (std::filesystem::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    const std::string name = entry->path().filename().string();
    if (Folded(name).rfind(setAside, 0) == 0) {
      // The list that named the packages was kept aside for rescue: its folders stay with it.
      FW_DATA_LOG_TRACE("%s is kept; package folders no list names are kept with it", name.c_str());
      return;
    }
    // Only folders are packages; a link is never followed out of the database.
    std::error_code statusError;
    if (!std::filesystem::is_directory(entry->symlink_status(statusError))) continue;
    if (named.count(Folded(name)) == 0) orphans.push_back(entry->path());
  }
  if (error) return;
  for (const std::filesystem::path& orphan : orphans) {
    FW_DATA_LOG_ERROR("Package folder %s is named by no list of installed firmware; it is removed",
                      orphan.string().c_str());
    std::filesystem::remove_all(orphan, error);
    if (error) {
      FW_DATA_LOG_ERROR("RemoveDirectory(%s) failed with: %d", orphan.string().c_str(), error.value());
    }
  }
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
