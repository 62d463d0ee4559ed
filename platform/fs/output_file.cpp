#include "platform/fs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::fs {

std::FILE* CreateOutputFile(const std::filesystem::path& path, OutputAccess access) {
  const bool readToo = access == OutputAccess::kReadWrite;
  // Not emptied at the open: a FIFO or device planted under the name is refused untouched.
  const int fd = ::open(path.c_str(), (readToo ? O_RDWR : O_WRONLY) | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                        0666);
  if (fd < 0) {
    if (errno == ENXIO) errno = EINVAL;  // a FIFO nobody reads (or a device that is not there)
    return nullptr;
  }
  struct stat info {};
  int failure = 0;
  if (::fstat(fd, &info) != 0) {
    failure = errno;
  } else if (!S_ISREG(info.st_mode)) {
    failure = EINVAL;
  } else if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    failure = errno;
  }
  std::FILE* file = failure == 0 ? ::fdopen(fd, readToo ? "w+" : "w") : nullptr;
  if (file == nullptr) {
    if (failure == 0) failure = errno;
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

}  // namespace platform::fs
