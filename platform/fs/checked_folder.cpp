#include "platform/fs/checked_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>

namespace platform::fs {
namespace {

constexpr mode_t kOwnerOnlyFolder = 0700;

std::string Octal(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

[[noreturn]] void Refuse(const std::filesystem::path& folder, const std::string& why) {
  throw UnsafeFolderError(folder, why);
}

// Why a folder of this owner may not be trusted; empty when it may. Root can change anything
// anyway: a folder of root's is as safe as one's own.
std::string OwnerProblem(const struct stat& info) {
  if (info.st_uid == ::geteuid() || info.st_uid == 0) return {};
  return "it is owned by uid " + std::to_string(info.st_uid) + ", not by the effective user (uid " +
         std::to_string(::geteuid()) + ") or root";
}

// Opens `name` below `parent` (or the path itself when `parent` is AT_FDCWD) as a folder,
// making it 0700 when missing; throws when it is a link, not a folder, or cannot be opened.
// Another process may make the folder between the looks: it is then opened like any other.
int OpenFolder(int parent, const std::string& name, const std::filesystem::path& shown) {
  for (int attempt = 0; attempt < 2; ++attempt) {
    const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) return fd;
    const int failure = errno;
    struct stat info {};
    if (::fstatat(parent, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0) {
      if (S_ISLNK(info.st_mode)) Refuse(shown, "it is a symbolic link");
      if (!S_ISDIR(info.st_mode)) Refuse(shown, "it is not a folder");
      if (failure == ENOENT) continue;  // made just after the first look
      // Another user's folder shut to us says more by its owner than by "permission denied".
      if (std::string problem = OwnerProblem(info); !problem.empty()) Refuse(shown, problem);
      Refuse(shown, std::string("cannot open it: ") + std::strerror(failure));
    }
    if (failure != ENOENT) Refuse(shown, std::string("cannot open it: ") + std::strerror(failure));
    if (::mkdirat(parent, name.c_str(), kOwnerOnlyFolder) != 0 && errno != EEXIST) {
      Refuse(shown, std::string("cannot create it: ") + std::strerror(errno));
    }
  }
  Refuse(shown, "it keeps disappearing");
}

}  // namespace

std::string OwnershipProblem(const struct stat& info) {
  if (std::string problem = OwnerProblem(info); !problem.empty()) return problem;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    return "it is writable by group or others (mode " + Octal(info.st_mode) + ")";
  }
  return {};
}

std::string FolderProblem(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::string("cannot examine it: ") + std::strerror(errno);
  if (!S_ISDIR(info.st_mode)) return "it is not a folder";
  return OwnershipProblem(info);
}

CheckedFolder CheckedFolder::Open(const std::filesystem::path& top, const std::filesystem::path& below) {
  if (!top.parent_path().empty()) {
    // The folders above the top are the user's choice of place; only the top and below are ours.
    std::error_code ignored;
    std::filesystem::create_directories(top.parent_path(), ignored);
  }
  std::filesystem::path shown = top;
  int fd = OpenFolder(AT_FDCWD, top.string(), shown);
  CheckedFolder folder(fd, top);
  if (std::string problem = FolderProblem(fd); !problem.empty()) Refuse(shown, problem);
  for (const std::filesystem::path& component : below) {
    const std::string name = component.string();
    if (name.empty() || name == "." || name == "/") continue;
    if (name == "..") Refuse(shown / name, "it leads out of the folder");
    shown /= component;
    const int next = OpenFolder(folder.fd_, name, shown);
    folder = CheckedFolder(next, shown);
    if (std::string problem = FolderProblem(next); !problem.empty()) Refuse(shown, problem);
  }
  return folder;
}

CheckedFolder::~CheckedFolder() {
  if (fd_ >= 0) ::close(fd_);
}

CheckedFolder::CheckedFolder(CheckedFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) {
  other.fd_ = -1;
}

CheckedFolder& CheckedFolder::operator=(CheckedFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

int CheckedFolder::OpenFile(const std::string& name, int flags, mode_t mode) const {
  return ::openat(fd_, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
}

std::optional<std::string> CheckedFolder::ReadFile(const std::string& name) const {
  const int fd = OpenFile(name, O_RDONLY);
  if (fd < 0) return std::nullopt;
  std::string content;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int failure = errno;
      ::close(fd);
      errno = failure;
      return std::nullopt;
    }
    if (got == 0) break;
    content.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(fd);
  return content;
}

}  // namespace platform::fs
