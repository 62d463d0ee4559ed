// One change of the firmware database at a time, across processes: a read of its lists, the copy
// of a package, the list written back and the clean-up all happen under an exclusive lock of the
// database folder itself. The lock is taken on the folder's own descriptor (never through a
// link, and only on a folder of the effective user), not on a file beside it that another user
// could put there first.
#pragma once

#include <filesystem>
#include <string>

#include "platform/owned_fd.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

class DatabaseLock {
 public:
  // Waits until the folder (a native path) is this process's to change.
  explicit DatabaseLock(const std::filesystem::path& folder);
  DatabaseLock(const DatabaseLock&) = delete;
  DatabaseLock& operator=(const DatabaseLock&) = delete;

  bool IsHeld() const { return m_failure.empty(); }
  // Why the lock could not be taken ("it is a symbolic link", "it is owned by uid 1001", ...).
  const std::string& Failure() const { return m_failure; }

 private:
  platform::OwnedFd m_folder;  // the lock goes when it is closed
  std::string m_failure;
};

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
