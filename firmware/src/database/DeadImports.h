// The clean-up of what imports that died left behind: their working folders in the user's Temp
// and the package folders they made in ParvellInstalled before the list named them. A folder
// goes only when its name is one an import gives ("FLZ...") and its mark (ImportMark.h) says its
// import died; every other folder no list names stays, and says why in the debug log.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

// The prefix of the folders an import makes: its working folder's, which its package folder keeps.
inline constexpr std::string_view kImportFolderPrefix = "FLZ";

struct DeadImportCleanup {
  int parentFd = -1;        // the open folder looked through
  std::string parentText;   // its path, for the log
  // Folders a list names: their content is the database's. A dead import's mark left in one
  // (the import was killed after its list was written) is removed, nothing else.
  std::function<bool(std::string_view name)> isListed;
  // Whether an unlisted folder an import did not make is told in the log (a package folder a
  // user put in the database is; the user's other folders in Temp are none of the tool's business).
  bool tellForeignFolders = false;
};

void CleanUpAfterDeadImports(const DeadImportCleanup& cleanup);

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
