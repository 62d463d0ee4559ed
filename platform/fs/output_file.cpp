#include "platform/fs/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/checked_folder.h"
#include "platform/fs/input_file.h"
#include "platform/fs/parent_folder.h"
#include "platform/owned_fd.h"

namespace platform::fs {
namespace {

// Rounds of "create exclusively, else open what is there" before giving up: each lost round is
// another process removing the name between the two, which cannot go on for long.
constexpr int kOpenRounds = 16;

int Fail(int failure, std::string* why, std::string reason = {}) {
  if (why != nullptr) *why = reason.empty() ? OutputFileFailure(failure) : std::move(reason);
  errno = failure;
  return -1;
}

}  // namespace

// In a folder only the user (or root) may change, whatever lies there was put there by them.
// Elsewhere another user may have made the file first, to read what we write, or linked one of
// our files under the name, to have us overwrite it.
std::string ExistingOutputFileProblem(int folderFd, const struct stat& info) {
  const std::string folderProblem = FolderProblem(folderFd);
  if (folderProblem.empty()) return {};
  const std::string where = ", and its folder may be changed by others (" + folderProblem + ")";
  if (info.st_uid != ::geteuid()) {
    return "it belongs to uid " + std::to_string(info.st_uid) + ", not to the effective user (uid " +
           std::to_string(::geteuid()) + ")" + where;
  }
  if (info.st_nlink > 1) return "it has " + std::to_string(info.st_nlink) + " names (hard links)" + where;
  return {};
}

namespace {

int FailedOpen(int failure, std::string* why) {
  // A FIFO nobody reads (or a device that is not there), or a folder: not a regular file.
  return Fail(failure == ENXIO || failure == EISDIR ? EINVAL : failure, why);
}

}  // namespace

int OpenOutputFile(const std::filesystem::path& path, OutputAccess access, std::string* why) {
  const ParentFolder folder = OpenParentFolder(path);
  if (!folder.fd) return Fail(folder.error, why);
  const int how = (access == OutputAccess::kReadWrite ? O_RDWR
                   : access == OutputAccess::kAppend  ? O_WRONLY | O_APPEND
                                                      : O_WRONLY) |
                  O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;
  // Not emptied at the open: a FIFO or device planted under the name is refused untouched, and so
  // is a file that turns out to be another user's.
  OwnedFd file;
  bool created = false;
  for (int round = 0; round < kOpenRounds && !file; ++round) {
    file.reset(::openat(folder.fd.get(), folder.name.c_str(), how | O_CREAT | O_EXCL, 0666));
    if (file) {
      created = true;
      break;
    }
    if (errno != EEXIST) return FailedOpen(errno, why);
    file.reset(::openat(folder.fd.get(), folder.name.c_str(), how));
    if (!file && errno != ENOENT) return FailedOpen(errno, why);
  }
  if (!file) return Fail(EAGAIN, why);
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return Fail(errno, why);
  if (!S_ISREG(info.st_mode)) return Fail(EINVAL, why);
  if (!created) {
    if (std::string problem = ExistingOutputFileProblem(folder.fd.get(), info); !problem.empty()) {
      return Fail(EPERM, why, std::move(problem));
    }
  }
  if ((access != OutputAccess::kAppend && !created && ::ftruncate(file.get(), 0) != 0) ||
      ::fcntl(file.get(), F_SETFL, ::fcntl(file.get(), F_GETFL) & ~O_NONBLOCK) != 0) {
    return Fail(errno, why);
  }
  return file.release();
}

std::FILE* CreateOutputFile(const std::filesystem::path& path, OutputAccess access, std::string* why) {
  const int fd = OpenOutputFile(path, access, why);
  if (fd < 0) return nullptr;
  const char* mode = access == OutputAccess::kReadWrite ? "w+" : access == OutputAccess::kAppend ? "a" : "w";
  std::FILE* file = ::fdopen(fd, mode);
  if (file == nullptr) {
    const int failure = errno;
    ::close(fd);
    Fail(failure, why);
  }
  return file;
}

int ReadBackOutputFile(const std::filesystem::path& path, std::string& contents) {
  contents.clear();
  const OwnedFd file(OpenInputFile(path, InputLinks::kRefuse));
  if (!file) return errno;
  struct stat info {};
  if (::fstat(file.get(), &info) != 0) return errno;
  if (info.st_uid != ::geteuid()) return EPERM;
  return ReadOpenInputFile(file.get(), contents);
}

int WriteWhole(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t put = ::write(fd, content.data(), content.size());
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return errno;
    if (put == 0) return ENOSPC;
    content.remove_prefix(static_cast<std::size_t>(put));
  }
  return 0;
}

std::string OutputFileFailure(int errnoValue) {
  switch (errnoValue) {
    case ELOOP:
      return "it is a symbolic link";
    case EINVAL:
      return "it is not a regular file";
    case EPERM:
      return "it belongs to another user, or has other names, in a folder others may change";
    default:
      return std::strerror(errnoValue);
  }
}

std::string OutputFileRefusal(const std::filesystem::path& path) {
  const ParentFolder folder = OpenParentFolder(path);
  if (!folder.fd) return {};  // the open fails as plainly
  struct stat info {};
  if (::fstatat(folder.fd.get(), folder.name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  if (S_ISLNK(info.st_mode)) return OutputFileFailure(ELOOP);
  if (!S_ISREG(info.st_mode)) return OutputFileFailure(EINVAL);
  return ExistingOutputFileProblem(folder.fd.get(), info);
}

}  // namespace platform::fs
