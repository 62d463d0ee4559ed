#include "platform/fs/share_locks.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"

namespace platform::fs {
namespace {

enum Marker : std::int64_t {
  kHasReadAccess = 0,
  kHasWriteAccess = 1,
  kDeniesRead = 2,
  kDeniesWrite = 3,
};

// Holds flock() on one descriptor for the life of a check-and-set. flock and the record locks
// below are independent on Linux, so the guard never disturbs a marker or a byte-range lock.
class FileGuard {
 public:
  explicit FileGuard(int descriptor) : descriptor_(descriptor) {
    while ((result_ = ::flock(descriptor_, LOCK_EX)) != 0 && errno == EINTR) {
    }
  }
  ~FileGuard() {
    if (result_ == 0) {
      ::flock(descriptor_, LOCK_UN);
    }
  }
  FileGuard(const FileGuard&) = delete;
  FileGuard& operator=(const FileGuard&) = delete;
  bool held() const { return result_ == 0; }

 private:
  int descriptor_;
  int result_ = -1;
};

struct flock RecordLock(short type, std::int64_t start, std::int64_t length) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = start;
  lock.l_len = length;
  lock.l_pid = 0;  // required for open-file-description locks
  return lock;
}

// True when another open file description holds any lock overlapping the range.
// -1 for a system failure (errno set).
int OthersHoldRange(int descriptor, std::int64_t start, std::int64_t length) {
  struct flock probe = RecordLock(F_WRLCK, start, length);
  if (::fcntl(descriptor, F_OFD_GETLK, &probe) != 0) {
    return -1;
  }
  return probe.l_type != F_UNLCK ? 1 : 0;
}

int OthersHoldMarker(int descriptor, Marker marker) {
  return OthersHoldRange(descriptor, kShareMarkerBase + marker, 1);
}

bool HoldMarker(int descriptor, Marker marker) {
  struct flock lock = RecordLock(F_RDLCK, kShareMarkerBase + marker, 1);
  return ::fcntl(descriptor, F_OFD_SETLK, &lock) == 0;
}

}  // namespace

DWORD AcquireShareMarkers(int descriptor, bool readable, DWORD access, DWORD shareMode) {
  const bool reads = (access & GENERIC_READ) != 0;
  const bool writes = (access & GENERIC_WRITE) != 0;
  if ((!reads && !writes) || !readable) {
    return ERROR_SUCCESS;
  }
  const bool deniesRead = (shareMode & FILE_SHARE_READ) == 0;
  const bool deniesWrite = (shareMode & FILE_SHARE_WRITE) == 0;

  FileGuard guard(descriptor);
  if (!guard.held()) {
    return error::FromErrno(errno);
  }
  const struct {
    bool applies;
    Marker othersMarker;
  } checks[] = {
      {reads, kDeniesRead},
      {writes, kDeniesWrite},
      {deniesRead, kHasReadAccess},
      {deniesWrite, kHasWriteAccess},
  };
  for (const auto& check : checks) {
    if (!check.applies) {
      continue;
    }
    const int held = OthersHoldMarker(descriptor, check.othersMarker);
    if (held < 0) {
      return error::FromErrno(errno);
    }
    if (held > 0) {
      return ERROR_SHARING_VIOLATION;
    }
  }
  const struct {
    bool applies;
    Marker ownMarker;
  } marks[] = {
      {reads, kHasReadAccess},
      {writes, kHasWriteAccess},
      {deniesRead, kDeniesRead},
      {deniesWrite, kDeniesWrite},
  };
  for (const auto& mark : marks) {
    if (mark.applies && !HoldMarker(descriptor, mark.ownMarker)) {
      return error::FromErrno(errno);
    }
  }
  return ERROR_SUCCESS;
}

DWORD LockRange(int descriptor, std::int64_t offset, std::int64_t end) {
  FileGuard guard(descriptor);
  if (!guard.held()) {
    return error::FromErrno(errno);
  }
  // Shared record locks checked under the guard behave as exclusive locks between handles and,
  // unlike write locks, need no write access: Windows lets a read-only handle lock a range.
  const int held = OthersHoldRange(descriptor, offset, end - offset);
  if (held < 0) {
    return error::FromErrno(errno);
  }
  if (held > 0) {
    return ERROR_LOCK_VIOLATION;
  }
  struct flock lock = RecordLock(F_RDLCK, offset, end - offset);
  if (::fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
    return error::FromErrno(errno);
  }
  return ERROR_SUCCESS;
}

void UnlockRange(int descriptor, std::int64_t offset, std::int64_t end) {
  struct flock lock = RecordLock(F_UNLCK, offset, end - offset);
  ::fcntl(descriptor, F_OFD_SETLK, &lock);
}

}  // namespace platform::fs
