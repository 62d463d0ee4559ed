/*
 * Lists the subfolders of one open parent and treats each by whether a list names it, then by its
 * name. A listed folder loses at most a dead import's mark, an unlisted one with the import prefix
 * is removed if its mark says the import died, and the others stay. Folders are opened relative to
 * the parent's descriptor, and the mark is inspected through the folder's own.
 */
#include "DeadImports.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "DataLog.h"
#include "ImportMark.h"
#include "platform/fs/folder_entries.h"
#include "platform/fs/lock_file.h"
#include "platform/owned_fd.h"
#include "platform/text/ascii_case.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

bool IsImportFolderName(std::string_view name) {
  // The prefix alone is not enough: "FLZ" is refused, "flz1" is taken.
  return name.size() > kImportFolderPrefix.size() &&
         platform::text::EqualsNoCaseAscii(name.substr(0, kImportFolderPrefix.size()), kImportFolderPrefix);
}

// The names are gathered before anything is removed, so the parent does not change while it is
// being walked.
std::vector<std::string> FolderNames(int parentFd) {
  std::vector<std::string> names;
  platform::fs::ForEachEntry(parentFd, [&](std::string_view name, unsigned char) {
    struct stat status {};
    // Folders only, and never through a link.
    if (::fstatat(parentFd, std::string(name).c_str(), &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode)) {
      names.emplace_back(name);
    }
    return true;
  });
  return names;
}

void ClearMarkOfListedFolder(const DeadImportCleanup& cleanup, const std::string& name) {
  const platform::OwnedFd folder(::openat(cleanup.parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) return;
  const MarkInspection mark = InspectMark(folder.get());
  if (mark.state != MarkState::kDead) return;
  // Held now: the list names what the import made, so only its mark was left over.
  ::unlinkat(folder.get(), kImportMarkName, 0);
  FW_DATA_LOG_TRACE("%s/%s: the mark of a finished import (%s) is removed", cleanup.parentText.c_str(), name.c_str(),
                    mark.importer.c_str());
}

// Only a mark in the state kDead leads to removal; a missing, unreadable or live one keeps the
// folder, with the reason logged.
void RemoveIfLeftByADeadImport(const DeadImportCleanup& cleanup, const std::string& name) {
  const std::string where = cleanup.parentText + "/" + name;
  const platform::OwnedFd folder(::openat(cleanup.parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    FW_DATA_LOG_ERROR("%s is kept: it cannot be opened: %s", where.c_str(), std::strerror(errno));
    return;
  }
  const MarkInspection mark = InspectMark(folder.get());
  switch (mark.state) {
    case MarkState::kNone:
      FW_DATA_LOG_ERROR("%s is named by no list and kept: it carries no mark of an import", where.c_str());
      return;
    case MarkState::kUnreadable:
      FW_DATA_LOG_ERROR("%s is named by no list and kept: its import mark cannot be read", where.c_str());
      return;
    case MarkState::kUnderWay:
      FW_DATA_LOG_TRACE("%s is kept: its import (%s) is under way", where.c_str(), mark.importer.c_str());
      return;
    case MarkState::kDead:
      break;
  }
  // The mark is held from here on, so no other clean-up acts on the folder; the name must still
  // be the folder that was looked at.
  std::string reason = "it was replaced meanwhile";
  // The identity test comes first, so a folder put under this name meanwhile is not removed. If it
  // fails, RemoveMarkedFolder is not called and reason keeps its initial text.
  if (platform::fs::IsEntryOf(cleanup.parentFd, name, folder.get()) &&
      RemoveMarkedFolder(cleanup.parentFd, name, &reason)) {
    FW_DATA_LOG_ERROR("%s was left by an import that died (%s); it is removed", where.c_str(), mark.importer.c_str());
    return;
  }
  FW_DATA_LOG_ERROR("%s was left by an import that died (%s) and cannot be removed: %s", where.c_str(),
                    mark.importer.c_str(), reason.c_str());
}

}  // namespace

void CleanUpAfterDeadImports(const DeadImportCleanup& cleanup) {
  for (const std::string& name : FolderNames(cleanup.parentFd)) {
    // Without an isListed function every folder counts as unlisted, so a caller whose parent holds
    // listed packages must supply one.
    const bool listed = cleanup.isListed && cleanup.isListed(name);
    // Asked before the name, because a package folder keeps its import prefix: one killed just
    // after its list was written still carries a dead mark and would otherwise be deleted with its
    // images.
    if (listed) {
      ClearMarkOfListedFolder(cleanup, name);
    } else if (IsImportFolderName(name)) {
      RemoveIfLeftByADeadImport(cleanup, name);
    } else if (cleanup.tellForeignFolders) {
      FW_DATA_LOG_ERROR("%s/%s is named by no list and kept: no import made it", cleanup.parentText.c_str(),
                        name.c_str());
    }
  }
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
