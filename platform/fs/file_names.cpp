// Calls on file names: attributes, delete, move.
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <system_error>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/fs/file_object.h"
#include "platform/fs/path_errors.h"
#include "platform/fs/paths.h"

namespace platform::fs {
namespace {

bool Fail(DWORD code) {
  error::SetLastError(code);
  return false;
}

bool FailForPath(const std::filesystem::path& native) {
  SetLastErrorForPath(errno, native);
  return false;
}

bool Exists(const std::filesystem::path& native, struct stat* info) {
  return ::lstat(native.c_str(), info) == 0;
}

// Across file systems rename() cannot work: the file is copied, then the original removed.
bool CopyThenDelete(const std::filesystem::path& from, const std::filesystem::path& to, bool replace) {
  std::error_code failure;
  const auto options =
      replace ? std::filesystem::copy_options::overwrite_existing : std::filesystem::copy_options::none;
  if (!std::filesystem::copy_file(from, to, options, failure)) {
    return Fail(failure.value() == EEXIST ? ERROR_ALREADY_EXISTS : error::FromErrno(failure.value()));
  }
  if (::unlink(from.c_str()) != 0) {
    const int unlinkErrno = errno;
    ::unlink(to.c_str());
    errno = unlinkErrno;
    return FailForPath(from);
  }
  return true;
}

// The last component of a Windows path as the caller wrote it.
std::string WrittenLeaf(std::string_view windowsPath) {
  const std::size_t end = windowsPath.find_last_not_of("\\/");
  if (end == std::string_view::npos) {
    return {};
  }
  const std::size_t start = windowsPath.find_last_of("\\/", end);
  return std::string(windowsPath.substr(start == std::string_view::npos ? 0 : start + 1,
                                        end - (start == std::string_view::npos ? 0 : start + 1) + 1));
}

}  // namespace

// Folders report FILE_ATTRIBUTE_DIRECTORY. Files report FILE_ATTRIBUTE_READONLY when their owner
// may not write them, else FILE_ATTRIBUTE_NORMAL: no archive bit is kept here, so none is claimed.
DWORD GetFileAttributes(std::string_view path) {
  const std::filesystem::path native = ToNativePath(path);
  struct stat info {};
  if (::stat(native.c_str(), &info) != 0) {
    SetLastErrorForPath(errno, native);
    return INVALID_FILE_ATTRIBUTES;
  }
  if (S_ISDIR(info.st_mode)) {
    return FILE_ATTRIBUTE_DIRECTORY;
  }
  return (info.st_mode & S_IWUSR) == 0 ? FILE_ATTRIBUTE_READONLY : FILE_ATTRIBUTE_NORMAL;
}

// As on Windows, a read-only file is not deleted (5) until its attribute is cleared.
bool DeleteFile(std::string_view path) {
  const std::filesystem::path native = ToNativePath(path);
  struct stat info {};
  if (!Exists(native, &info)) {
    return FailForPath(native);
  }
  if (S_ISDIR(info.st_mode) || (S_ISREG(info.st_mode) && (info.st_mode & S_IWUSR) == 0)) {
    return Fail(ERROR_ACCESS_DENIED);
  }
  if (::unlink(native.c_str()) != 0) {
    return FailForPath(native);
  }
  return true;
}

bool MoveFileEx(std::string_view from, std::string_view to, DWORD flags) {
  const std::filesystem::path nativeFrom = ToNativePath(from);
  const std::filesystem::path nativeTo = ToNativePath(to);
  const bool replace = (flags & MOVEFILE_REPLACE_EXISTING) != 0;
  struct stat source {};
  if (!Exists(nativeFrom, &source)) {
    return FailForPath(nativeFrom);
  }
  struct stat target {};
  if (Exists(nativeTo, &target) && target.st_dev == source.st_dev && target.st_ino == source.st_ino) {
    // The target names the source itself, in other letter case: a change of case only.
    const std::filesystem::path renamed = nativeTo.parent_path() / WrittenLeaf(to);
    if (::rename(nativeFrom.c_str(), renamed.c_str()) != 0) {
      return FailForPath(nativeFrom);
    }
    return true;
  }
  if (Exists(nativeTo, &target)) {
    if (!replace) {
      return Fail(ERROR_ALREADY_EXISTS);
    }
    if (S_ISDIR(target.st_mode)) {
      return Fail(ERROR_ACCESS_DENIED);
    }
  }
  // RENAME_NOREPLACE closes the gap between the check above and the rename.
  const int renamed =
      replace ? ::rename(nativeFrom.c_str(), nativeTo.c_str())
              : ::renameat2(AT_FDCWD, nativeFrom.c_str(), AT_FDCWD, nativeTo.c_str(), RENAME_NOREPLACE);
  if (renamed == 0) {
    return true;
  }
  if (errno == EINVAL && !replace) {
    // File systems without RENAME_NOREPLACE: the existence check above has to do.
    if (::rename(nativeFrom.c_str(), nativeTo.c_str()) == 0) {
      return true;
    }
  }
  if (errno == EEXIST) {
    return Fail(ERROR_ALREADY_EXISTS);
  }
  if (errno == EXDEV && S_ISREG(source.st_mode)) {
    return CopyThenDelete(nativeFrom, nativeTo, replace);
  }
  return FailForPath(errno == ENOENT ? nativeTo : nativeFrom);
}

bool MoveFileKeepingReplaced(std::string_view from, std::string_view to, HANDLE* replaced) {
  *replaced = nullptr;
  const std::filesystem::path nativeFrom = ToNativePath(from);
  const std::filesystem::path nativeTo = ToNativePath(to);
  struct stat source {};
  struct stat target {};
  const bool plainFiles = Exists(nativeFrom, &source) && Exists(nativeTo, &target) && S_ISREG(source.st_mode) &&
                          S_ISREG(target.st_mode) && source.st_dev == target.st_dev &&
                          source.st_ino != target.st_ino;
  if (!plainFiles) {
    return MoveFileEx(from, to, MOVEFILE_REPLACE_EXISTING);
  }
  // Opened without access, the handle takes no part in share checks: it only keeps the data.
  const int kept = ::open(nativeTo.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  struct stat keptInfo {};
  if (kept < 0 || ::fstat(kept, &keptInfo) != 0 || keptInfo.st_ino != target.st_ino ||
      keptInfo.st_dev != target.st_dev) {
    if (kept >= 0) {
      ::close(kept);
    }
    return MoveFileEx(from, to, MOVEFILE_REPLACE_EXISTING);
  }
  auto keptFile = std::make_unique<FileObject>(kept, 0);
  // Swapped rather than renamed over: there is a file under the target name all along.
  if (::renameat2(AT_FDCWD, nativeFrom.c_str(), AT_FDCWD, nativeTo.c_str(), RENAME_EXCHANGE) == 0) {
    if (::unlink(nativeFrom.c_str()) != 0) {
      return FailForPath(nativeFrom);  // the replaced file is left under the source name
    }
  } else if (::rename(nativeFrom.c_str(), nativeTo.c_str()) != 0) {
    // A file system without the swap that cannot rename either: MoveFileEx's copy and errors.
    return MoveFileEx(from, to, MOVEFILE_REPLACE_EXISTING);
  }
  *replaced = keptFile.release();
  return true;
}

}  // namespace platform::fs
