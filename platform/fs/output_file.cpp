#include "platform/fs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::fs {

int OpenOutputFile(const std::filesystem::path& path, OutputAccess access) {
  const int how = access == OutputAccess::kReadWrite ? O_RDWR : access == OutputAccess::kAppend ? O_WRONLY | O_APPEND
                                                                                                : O_WRONLY;
  // Not emptied at the open: a FIFO or device planted under the name is refused untouched.
  const int fd = ::open(path.c_str(), how | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0666);
  if (fd < 0) {
    // A FIFO nobody reads (or a device that is not there), or a folder: not a regular file.
    if (errno == ENXIO || errno == EISDIR) errno = EINVAL;
    return -1;
  }
  struct stat info {};
  int failure = 0;
  if (::fstat(fd, &info) != 0) {
    failure = errno;
  } else if (!S_ISREG(info.st_mode)) {
    failure = EINVAL;
  } else if ((access != OutputAccess::kAppend && ::ftruncate(fd, 0) != 0) ||
             ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    ::close(fd);
    errno = failure;
    return -1;
  }
  return fd;
}

std::FILE* CreateOutputFile(const std::filesystem::path& path, OutputAccess access) {
  const int fd = OpenOutputFile(path, access);
  if (fd < 0) return nullptr;
  const char* mode = access == OutputAccess::kReadWrite ? "w+" : access == OutputAccess::kAppend ? "a" : "w";
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    const int failure = errno;
    ::close(fd);
    errno = failure;
  }
  return file;
}

std::string OutputFileFailure(int errnoValue) {
  switch (errnoValue) {
    case ELOOP:
      return "it is a symbolic link";
    case EINVAL:
      return "it is not a regular file";
    default:
      return std::strerror(errnoValue);
  }
}

std::string OutputFileRefusal(const std::filesystem::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0 || S_ISREG(info.st_mode)) return {};
  return OutputFileFailure(S_ISLNK(info.st_mode) ? ELOOP : EINVAL);
}

}  // namespace platform::fs
