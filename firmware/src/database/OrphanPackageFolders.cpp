// Package folders of ParvellInstalled that no list names. An import that was killed between
// making its folder and writing the list left its mark in it (ImportMark.h): such a folder
// nobody can list, use or remove goes at the next import or removal. Any other folder no list
// names stays: a listed row whose image is away for now keeps its folder named, and a folder a
// user put there is the user's.
#include <fcntl.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../table/CFirmwareTable.h"
#include "DataLog.h"
#include "DeadImports.h"
#include "ImportMark.h"
#include "PackagePaths.h"
#include "Varnholt/CFirmwareDatabase.h"
#include "platform/fs/folder_entries.h"
#include "platform/owned_fd.h"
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

std::optional<std::pair<std::string, ImportMark>> CFirmwareDatabase::MarkPackageFolderGoing(int userFolder,
                                                                                           CTString emptied) {
  if (emptied.IsEmpty()) return std::nullopt;
  // A full path of the user folder, or a text relative to it.
  CTString relative = emptied;
  const CTString prefix = m_ParvellInstalled + u"\\";
  if (platform::text::EqualsNoCaseAscii(static_cast<std::u16string>(emptied.SubStr(0, prefix.GetLength())),
                                        static_cast<std::u16string>(prefix))) {
    relative = emptied.SubStr(prefix.GetLength());
  }
  if (!IsSafeRelativeName(relative, nullptr)) return std::nullopt;
  const std::string name = PackageFolderOf(relative);
  for (const CTString& text : m_pTable->UserInstalledFileTexts()) {
    if (PackageFolderOf(text) == name) return std::nullopt;  // still named: not going
  }
  const std::u16string text = static_cast<std::u16string>(relative);
  const std::size_t separator = text.find_first_of(u"\\/");
  if (separator == std::u16string::npos) return std::nullopt;  // a file of the user folder itself
  const std::string folderName = platform::text::Utf16ToUtf8(text.substr(0, separator));
  const platform::OwnedFd folder(
      ::openat(userFolder, folderName.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  std::optional<ImportMark> mark = folder ? ImportMark::Place(folder.get()) : std::nullopt;
  if (!mark) return std::nullopt;
  return std::make_pair(folderName, std::move(*mark));
}

void CFirmwareDatabase::FinishPackageFolderGoing(int userFolder, std::pair<std::string, ImportMark>& going) {
  bool onlyTheMark = true;
  const platform::OwnedFd folder(
      ::openat(userFolder, going.first.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return;  // gone with its last image
  platform::fs::ForEachEntry(folder.get(), [&](std::string_view entry, unsigned char) {
    onlyTheMark = entry == kImportMarkName;
    return onlyTheMark;
  });
  std::string reason;
  if (onlyTheMark && RemoveMarkedFolder(userFolder, going.first, &reason)) return;
  going.second.Clear();
}

void CFirmwareDatabase::RemoveFoldersOfDeadImports(int userFolder) {
  if (m_ParvellInstalled.IsEmpty()) return;
  // The table was read from the list on disk just now, rows it could not take included.
  std::set<std::string> named;
  for (const CTString& text : m_pTable->UserInstalledFileTexts()) named.insert(PackageFolderOf(text));
  const std::string setAside = Folded(Narrow(CTString(kImageListFileName) + u".unreadable"));
  bool listKeptAside = false;
  platform::fs::ForEachEntry(userFolder, [&](std::string_view name, unsigned char) {
    listKeptAside = Folded(std::string(name)).rfind(setAside, 0) == 0;
    if (listKeptAside) {
      // The list that named the packages was kept aside for rescue: its folders stay with it.
      FW_DATA_LOG_TRACE("%s is kept; package folders no list names are kept with it", std::string(name).c_str());
    }
    return !listKeptAside;
  });
  if (listKeptAside) return;
  CleanUpAfterDeadImports(DeadImportCleanup{
      userFolder, Narrow(m_ParvellInstalled),
      [&named](std::string_view name) { return named.count(Folded(std::string(name))) != 0; }, true});
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
