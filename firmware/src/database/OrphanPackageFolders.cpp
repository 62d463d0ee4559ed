// Package folders of ParvellInstalled that no list names. An import that was killed between
// making its folder and writing the list left its mark in it (ImportMark.h): such a folder
// nobody can list, use or remove goes at the next import or removal. Any other folder no list
// names stays: a listed row whose image is away for now keeps its folder named, and a folder a
// user put there is the user's.
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "../table/CFirmwareTable.h"
#include "DataLog.h"
#include "DeadImports.h"
#include "Varnholt/CFirmwareDatabase.h"
#include "platform/fs/folder_entries.h"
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
