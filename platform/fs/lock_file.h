// Lock files: an exclusive flock on a file beside what it guards, which serialises the
// read-modify-replace of that file between processes (a lock on the file itself would be lost
// with the file when a rename replaces it).
#pragma once

#include <string>

namespace platform::fs {

// flock(2), taken again when a signal interrupts the wait; 0 or -1 with errno.
int FlockRetrying(int fd, int operation);

// The lock file `name` of the open folder `folderFd`, created 0600 when missing, never through a
// link; -1 with errno (EPERM for a link or anything but a regular file of the effective user,
// which another user could hold for ever).
int OpenLockFileAt(int folderFd, const std::string& name);

// The open file `fd` is still the entry `name` of the folder (no one removed or replaced it).
bool IsEntryOf(int folderFd, const std::string& name, int fd);

// Holds the exclusive lock of a lock file while it lives.
class HeldLockFile {
 public:
  enum class WhenReleased { kKeep, kRemove };

  // Blocks until the lock is held; error() tells when it cannot be. With kRemove the lock file
  // goes when the lock is released, so nothing is left beside the guarded file: a waiter that
  // then holds a lock on the removed file sees so and takes the lock anew.
  HeldLockFile(int folderFd, std::string name, WhenReleased whenReleased = WhenReleased::kKeep);
  ~HeldLockFile();
  HeldLockFile(const HeldLockFile&) = delete;
  HeldLockFile& operator=(const HeldLockFile&) = delete;

  // 0 while the lock is held, else the errno of the failed open or lock.
  int error() const { return error_; }

 private:
  int folderFd_;
  std::string name_;
  WhenReleased whenReleased_;
  int fd_ = -1;
  int error_ = 0;
};

}  // namespace platform::fs
