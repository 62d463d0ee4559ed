// File handles: CreateFile and the calls on an open handle.
#include "platform/fs/file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "platform/error/last_error.h"
#include "platform/fs/file_object.h"
#include "platform/fs/output_file.h"
#include "platform/fs/parent_folder.h"
#include "platform/fs/path_errors.h"
#include "platform/fs/paths.h"
#include "platform/fs/share_locks.h"

namespace platform::fs {
namespace {

bool Fail(DWORD code) {
  error::SetLastError(code);
  return false;
}

bool FailFromErrno() {
  error::SetLastErrorFromErrno();
  return false;
}

int OpenRetrying(int folderFd, const char* name, int flags, mode_t mode) {
  int descriptor;
  while ((descriptor = ::openat(folderFd, name, flags, mode)) < 0 && errno == EINTR) {
  }
  return descriptor;
}

// What the descriptor is opened for. It may read even when the caller asked only to write:
// share markers are read locks, which need a readable descriptor. Access rights are enforced
// by the handle, not by the descriptor.
struct OpenPlan {
  int accessFlags;
  int fallbackFlags;  // for a file its owner may write but not read; -1 when none
};

OpenPlan PlanOpen(DWORD access) {
  if ((access & GENERIC_WRITE) != 0) {
    return {O_RDWR, (access & GENERIC_READ) != 0 ? -1 : O_WRONLY};
  }
  return {O_RDONLY, -1};
}

// Opens with the disposition's create rule; `existed` tells whether the file was there before.
// Never blocks on a FIFO (O_NONBLOCK: the caller refuses anything but a regular file); a file that
// will be written or emptied is never reached through a link (the caller's `extraFlags`).
int OpenWithDisposition(int folderFd, const char* name, const OpenPlan& plan, DWORD disposition, mode_t mode,
                        int extraFlags, bool* existed) {
  auto openAs = [&](int createFlags) {
    const int flags = createFlags | extraFlags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
    int descriptor = OpenRetrying(folderFd, name, plan.accessFlags | flags, mode);
    if (descriptor < 0 && errno == EACCES && plan.fallbackFlags >= 0) {
      descriptor = OpenRetrying(folderFd, name, plan.fallbackFlags | flags, mode);
    }
    return descriptor;
  };
  *existed = false;
  switch (disposition) {
    case CREATE_NEW:
      return openAs(O_CREAT | O_EXCL);
    case OPEN_EXISTING:
    case TRUNCATE_EXISTING:
      *existed = true;
      return openAs(0);
    default:
      break;
  }
  // CREATE_ALWAYS / OPEN_ALWAYS: create exclusively first so "existed" is exact; a file removed
  // between the two attempts simply takes another round.
  for (int attempt = 0; attempt < 8; ++attempt) {
    int descriptor = openAs(O_CREAT | O_EXCL);
    if (descriptor >= 0 || errno != EEXIST) {
      return descriptor;
    }
    descriptor = openAs(0);
    if (descriptor >= 0 || errno != ENOENT) {
      *existed = true;
      return descriptor;
    }
  }
  errno = EAGAIN;
  return -1;
}

}  // namespace

FileObject::~FileObject() { ::close(descriptor_); }

bool FileObject::CanRead() const { return (access_ & GENERIC_READ) != 0; }
bool FileObject::CanWrite() const { return (access_ & GENERIC_WRITE) != 0; }

FileObject* AsFile(HANDLE handle) {
  auto* file = dynamic_cast<FileObject*>(handle);
  if (file == nullptr) {
    error::SetLastError(ERROR_INVALID_HANDLE);
  }
  return file;
}

HANDLE CreateFile(std::string_view path, DWORD desiredAccess, DWORD shareMode, DWORD creationDisposition,
                  DWORD flagsAndAttributes) {
  if (creationDisposition < CREATE_NEW || creationDisposition > TRUNCATE_EXISTING ||
      (creationDisposition == TRUNCATE_EXISTING && (desiredAccess & GENERIC_WRITE) == 0)) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return nullptr;
  }
  const std::filesystem::path native = ToNativePath(path);
  const ParentFolder folder = OpenParentFolder(native);
  if (!folder.fd) {
    SetLastErrorForPath(folder.error, native);
    return nullptr;
  }
  const OpenPlan plan = PlanOpen(desiredAccess);
  const mode_t mode = (flagsAndAttributes & FILE_ATTRIBUTE_READONLY) != 0 ? 0444 : 0666;
  // The folder may be shared with other users: a link under the name of a file we write or empty
  // would turn the write onto any file of ours it leads to.
  const bool changesFile = (desiredAccess & GENERIC_WRITE) != 0 || creationDisposition == CREATE_ALWAYS ||
                           creationDisposition == TRUNCATE_EXISTING;
  bool existed = false;
  const int descriptor = OpenWithDisposition(folder.fd.get(), folder.name.c_str(), plan, creationDisposition, mode,
                                             changesFile ? O_NOFOLLOW : 0, &existed);
  if (descriptor < 0) {
    if (errno == EEXIST) {
      error::SetLastError(ERROR_FILE_EXISTS);
    } else if (errno == ELOOP || errno == ENXIO) {
      error::SetLastError(ERROR_ACCESS_DENIED);  // a link we will not write through; a FIFO or socket
    } else {
      SetLastErrorForPath(errno, native);
    }
    return nullptr;
  }
  auto file = std::make_unique<FileObject>(descriptor, desiredAccess);

  struct stat info {};
  if (::fstat(descriptor, &info) != 0 || ::fcntl(descriptor, F_SETFL, ::fcntl(descriptor, F_GETFL) & ~O_NONBLOCK) != 0) {
    error::SetLastErrorFromErrno();
    return nullptr;
  }
  // Only a regular file is a file here: a folder, a FIFO (which would hold or feed us) or a
  // device is refused. A read-only file refuses writers, whatever Linux would let this user do.
  // A file another user made first in a folder others may change is not written either: they
  // would read what we write.
  const bool refusesWriters =
      existed && (desiredAccess & GENERIC_WRITE) != 0 && (info.st_mode & S_IWUSR) == 0;
  const bool plantedByOthers = existed && changesFile && !ExistingOutputFileProblem(folder.fd.get(), info).empty();
  if (!S_ISREG(info.st_mode) || refusesWriters || plantedByOthers) {
    error::SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  }
  const int openMode = ::fcntl(descriptor, F_GETFL) & O_ACCMODE;
  const bool readable = openMode == O_RDONLY || openMode == O_RDWR;
  if (const DWORD shareResult = AcquireShareMarkers(descriptor, readable, desiredAccess, shareMode);
      shareResult != ERROR_SUCCESS) {
    error::SetLastError(shareResult);
    return nullptr;
  }
  // Emptied only once the share check has passed: a refused open must not touch the data.
  const bool truncates =
      creationDisposition == TRUNCATE_EXISTING || (creationDisposition == CREATE_ALWAYS && existed);
  if (truncates && info.st_size != 0) {
    const int result = openMode == O_RDONLY ? ::truncate(native.c_str(), 0) : ::ftruncate(descriptor, 0);
    if (result != 0) {
      SetLastErrorForPath(errno, native);
      return nullptr;
    }
  }
  const bool reportsExisting =
      existed && (creationDisposition == CREATE_ALWAYS || creationDisposition == OPEN_ALWAYS);
  error::SetLastError(reportsExisting ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  return file.release();
}

bool ReadFile(HANDLE handle, void* buffer, DWORD bytesToRead, DWORD* bytesRead) {
  if (bytesRead != nullptr) {
    *bytesRead = 0;
  }
  FileObject* file = AsFile(handle);
  if (file == nullptr) {
    return false;
  }
  if (!file->CanRead()) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (buffer == nullptr && bytesToRead != 0) {
    return Fail(ERROR_NOACCESS);
  }
  // A short count at the end of the file is success, as on Windows; only 0 means the end.
  DWORD total = 0;
  auto* bytes = static_cast<char*>(buffer);
  while (total < bytesToRead) {
    const ssize_t got = ::read(file->descriptor(), bytes + total, bytesToRead - total);
    if (got < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (bytesRead != nullptr) {
        *bytesRead = total;
      }
      return FailFromErrno();
    }
    if (got == 0) {
      break;
    }
    total += static_cast<DWORD>(got);
  }
  if (bytesRead != nullptr) {
    *bytesRead = total;
  }
  return true;
}

bool WriteFile(HANDLE handle, const void* buffer, DWORD bytesToWrite, DWORD* bytesWritten) {
  if (bytesWritten != nullptr) {
    *bytesWritten = 0;
  }
  FileObject* file = AsFile(handle);
  if (file == nullptr) {
    return false;
  }
  if (!file->CanWrite()) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (buffer == nullptr && bytesToWrite != 0) {
    return Fail(ERROR_NOACCESS);
  }
  DWORD total = 0;
  const auto* bytes = static_cast<const char*>(buffer);
  while (total < bytesToWrite) {
    const ssize_t put = ::write(file->descriptor(), bytes + total, bytesToWrite - total);
    if (put < 0) {
      if (errno == EINTR) {
        continue;
      }
      if (bytesWritten != nullptr) {
        *bytesWritten = total;
      }
      return FailFromErrno();
    }
    total += static_cast<DWORD>(put);
  }
  if (bytesWritten != nullptr) {
    *bytesWritten = total;
  }
  return true;
}

bool SetFilePointerEx(HANDLE handle, std::int64_t distance, std::uint64_t* newPosition, DWORD moveMethod) {
  FileObject* file = AsFile(handle);
  if (file == nullptr) {
    return false;
  }
  std::int64_t origin = 0;
  if (moveMethod == FILE_CURRENT) {
    origin = ::lseek(file->descriptor(), 0, SEEK_CUR);
  } else if (moveMethod == FILE_END) {
    struct stat info {};
    origin = ::fstat(file->descriptor(), &info) == 0 ? info.st_size : -1;
  } else if (moveMethod != FILE_BEGIN) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (origin < 0) {
    return FailFromErrno();
  }
  if (moveMethod == FILE_CURRENT && distance == 0) {
    // A position read: one system call on a path that may run once per block written.
    if (newPosition != nullptr) {
      *newPosition = static_cast<std::uint64_t>(origin);
    }
    return true;
  }
  std::int64_t target = 0;
  if (__builtin_add_overflow(origin, distance, &target) || target < 0) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  if (::lseek(file->descriptor(), target, SEEK_SET) < 0) {
    return FailFromErrno();
  }
  if (newPosition != nullptr) {
    *newPosition = static_cast<std::uint64_t>(target);
  }
  return true;
}

bool GetFileSizeEx(HANDLE handle, std::uint64_t* size) {
  FileObject* file = AsFile(handle);
  if (file == nullptr) {
    return false;
  }
  if (size == nullptr) {
    return Fail(ERROR_INVALID_PARAMETER);
  }
  struct stat info {};
  if (::fstat(file->descriptor(), &info) != 0) {
    return FailFromErrno();
  }
  *size = static_cast<std::uint64_t>(info.st_size);
  return true;
}

bool SetEndOfFile(HANDLE handle) {
  FileObject* file = AsFile(handle);
  if (file == nullptr) {
    return false;
  }
  if (!file->CanWrite()) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  const off_t position = ::lseek(file->descriptor(), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(file->descriptor(), position) != 0) {
    return FailFromErrno();
  }
  return true;
}

bool FlushFileBuffers(HANDLE handle) {
  FileObject* file = AsFile(handle);
  if (file == nullptr) {
    return false;
  }
  if (!file->CanWrite()) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (::fsync(file->descriptor()) != 0) {
    return FailFromErrno();
  }
  return true;
}

}  // namespace platform::fs
