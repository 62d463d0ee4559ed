/*
 * Takes exclusive flock locks on files found by name in an open folder. HeldLockFile opens or
 * creates the file, waits for the lock, then checks that the name still leads to the locked file,
 * and starts over if not. The folder descriptor is borrowed, so it must stay open until the
 * destructor has run.
 */
#include "platform/fs/lock_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace platform::fs {

int FlockRetrying(int fd, int operation) {
  int rc;
  do {
    rc = ::flock(fd, operation);
  } while (rc != 0 && errno == EINTR);
  return rc;
}

int OpenLockFileAt(int folderFd, const std::string& name) {
  const int fd = ::openat(folderFd, name.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == ELOOP) errno = EPERM;  // a link: refused like any lock file not of our own
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != ::geteuid()) {
    ::close(fd);
    errno = EPERM;
    return -1;
  }
  return fd;
}

// Device and inode together identify a file; a name that is gone counts as no match.
bool IsEntryOf(int folderFd, const std::string& name, int fd) {
  struct stat byFd {};
  struct stat byName {};
  return ::fstat(fd, &byFd) == 0 && ::fstatat(folderFd, name.c_str(), &byName, AT_SYMLINK_NOFOLLOW) == 0 &&
         byFd.st_dev == byName.st_dev && byFd.st_ino == byName.st_ino;
}

HeldLockFile::HeldLockFile(int folderFd, std::string name, WhenReleased whenReleased)
    : folderFd_(folderFd), name_(std::move(name)), whenReleased_(whenReleased) {
  for (;;) {
    fd_ = OpenLockFileAt(folderFd_, name_);
    if (fd_ < 0) {
      error_ = errno;
      return;
    }
    if (FlockRetrying(fd_, LOCK_EX) != 0) {
      error_ = errno;
      ::close(fd_);
      fd_ = -1;
      return;
    }
    // The holder before us removed it: the lock now guards nothing.
    if (IsEntryOf(folderFd_, name_, fd_)) return;
    ::close(fd_);
  }
}

HeldLockFile::~HeldLockFile() {
  if (fd_ < 0) return;
  // Removed while still locked: after the close, a waiter could already have passed its IsEntryOf
  // check and would lose the name under its lock.
  if (whenReleased_ == WhenReleased::kRemove) ::unlinkat(folderFd_, name_.c_str(), 0);
  ::close(fd_);  // releases the lock
}

}  // namespace platform::fs
