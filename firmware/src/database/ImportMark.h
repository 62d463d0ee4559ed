// The mark an import leaves in each folder it makes (its working folder in the user's Temp, the
// package folder of ParvellInstalled) while it is under way: a file ".import-under-way" that
// names the importer (its process id, the process's start time and the boot it runs in) and that
// the importer holds under an exclusive lock until the import has ended. The lock goes with the
// process, however it ends, so a mark nobody holds, naming a process that no longer runs, was
// left by an import that died. Only such a folder may be removed by someone else; a folder
// without a mark, or whose import is still under way, is never touched. The mark's content is
// its maker's ProcessIdentity text and a line end.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "Mendrake/ProcessIdentity.h"
#include "platform/owned_fd.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

inline constexpr const char* kImportMarkName = ".import-under-way";

class ImportMark {
 public:
  // Puts this process's mark in the open folder `folderFd`, a folder the import has just made.
  // The mark is written whole and locked before it gets its name, so no one ever sees a mark
  // that is unlocked or half written. Nothing, with errno, when it cannot be made.
  static std::optional<ImportMark> Place(int folderFd);

  ImportMark(ImportMark&& other) noexcept = default;
  ImportMark& operator=(ImportMark&& other) noexcept = default;
  ImportMark(const ImportMark&) = delete;
  ImportMark& operator=(const ImportMark&) = delete;
  // Releases the lock; a mark not cleared stays (its folder is then known as a dead import's).
  ~ImportMark() = default;

  // The folder's mark is still this one: an unpacked entry of the same name did not replace it.
  bool IsInPlace() const;
  // Removes the mark: what the import made is recorded and is no longer its to remove.
  void Clear();

 private:
  ImportMark(platform::OwnedFd folder, platform::OwnedFd mark) : m_folder(std::move(folder)), m_mark(std::move(mark)) {}

  platform::OwnedFd m_folder;  // a descriptor of its own for the folder
  platform::OwnedFd m_mark;    // locked while the import is under way
};

enum class MarkState {
  kNone,        // no mark: not made by an import, or by one before it marked it
  kUnderWay,    // its importer holds it, or still runs
  kDead,        // left by an import that died
  kUnreadable,  // not a regular file of ours, or not a mark's content: nobody can tell
};

struct MarkInspection {
  MarkState state = MarkState::kNone;
  std::string importer;  // the mark's content as a phrase ("process 4711"), when read
  // For kDead: the mark, locked now by the inspector, so no one else acts on the folder meanwhile.
  platform::OwnedFd heldMark;
};

// What the mark of the open folder `folderFd` says.
MarkInspection InspectMark(int folderFd);

// Removes the folder `name` of the open folder `parentFd` with everything in it, never following
// a link out of it; the folder's mark (when there is one) goes last, so a removal that is
// interrupted leaves a folder still known as a dead import's. True when it is gone (also when it
// was gone before); false with `reason` on failure.
bool RemoveMarkedFolder(int parentFd, const std::string& name, std::string* reason);

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
