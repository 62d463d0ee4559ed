/*
 * Opens files for reading if they are regular, reads them whole up to a limit, and words the errno
 * of a failure. ReadInputFile joins opening and reading and closes the descriptor itself; a caller
 * with checks of its own opens first, then hands the descriptor to ReadOpenInputFile and closes it
 * afterwards.
 */
#include "platform/fs/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform::fs {

int OpenInputFile(const std::filesystem::path& path, InputLinks links) {
  const int how = O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY | (links == InputLinks::kRefuse ? O_NOFOLLOW : 0);
  const int fd = ::open(path.c_str(), how);
  if (fd < 0) {
    if (errno == ENXIO) errno = EINVAL;  // a socket or a missing device: not a regular file
    return -1;
  }
  // Checked on the open descriptor, not the path, so a rename in between cannot put another file
  // in its place.
  struct stat info {};
  int failure = 0;
  if (::fstat(fd, &info) != 0) {
    failure = errno;
  } else if (!S_ISREG(info.st_mode)) {
    failure = EINVAL;
  } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
    failure = errno;
  }
  if (failure != 0) {
    ::close(fd);
    // Set after the close, which may overwrite errno.
    errno = failure;
    return -1;
  }
  return fd;
}

int ReadOpenInputFile(int fd, std::string& contents, std::size_t maxBytes) {
  contents.clear();
  struct stat info {};
  // The size only spares reallocations; the loop applies the limit to the bytes really read, since
  // the file may grow meanwhile.
  if (::fstat(fd, &info) == 0 && info.st_size > 0 && static_cast<std::size_t>(info.st_size) <= maxBytes) {
    contents.reserve(static_cast<std::size_t>(info.st_size));
  }
  char buffer[64 * 1024];
  int failure = 0;
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0) {
      if (errno == EINTR) continue;
      failure = errno;
      break;
    }
    if (got == 0) break;
    // With maxBytes 100000, a first read of 65536 bytes leaves room for 34464; one byte more gives
    // EFBIG.
    if (contents.size() + static_cast<std::size_t>(got) > maxBytes) {
      failure = EFBIG;
      break;
    }
    contents.append(buffer, static_cast<std::size_t>(got));
  }
  // A failure leaves no partial text behind.
  if (failure != 0) contents.clear();
  return failure;
}

int ReadInputFile(const std::filesystem::path& path, std::string& contents, InputLinks links, std::size_t maxBytes) {
  contents.clear();
  const int fd = OpenInputFile(path, links);
  if (fd < 0) return errno;
  const int failure = ReadOpenInputFile(fd, contents, maxBytes);
  ::close(fd);
  return failure;
}

std::string InputFileFailure(int errnoValue) {
  switch (errnoValue) {
    case ELOOP:
      return "it is a symbolic link";
    case EINVAL:
      return "it is not a regular file";
    case EISDIR:
      return "it is a folder";
    case EFBIG:
      return "it is too large";
    default:
      return std::strerror(errnoValue);
  }
}

}  // namespace platform::fs
