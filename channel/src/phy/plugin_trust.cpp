#include "phy/plugin_trust.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>

#include "platform/owned_fd.h"

namespace kalvex {
namespace {

namespace stdfs = std::filesystem;
using platform::OwnedFd;

constexpr int kMostLinks = 8;  // a library reached through more links than this is refused

std::string OwnerProblem(const struct stat& info) {
  if (info.st_uid == geteuid() || info.st_uid == 0) return "";
  return "is owned by user " + std::to_string(info.st_uid);
}

// Empty when `info` belongs to the effective user or root and no one else may write it (a sticky
// folder, where others may add entries but not move ours, when `stickyWillDo`).
std::string OwnerAndModeProblem(const struct stat& info, bool stickyWillDo) {
  if (std::string problem = OwnerProblem(info); !problem.empty()) return problem;
  const bool sticky = (info.st_mode & S_ISVTX) != 0;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(stickyWillDo && sticky)) return "is writable by group or others";
  return "";
}

// Why the open folder `fd`, shown as `shown`, may not be trusted; empty when it may.
std::string FolderProblem(int fd, const stdfs::path& shown, bool stickyWillDo) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return "folder " + shown.string() + " cannot be examined: " + std::strerror(errno);
  if (std::string problem = OwnerAndModeProblem(info, stickyWillDo); !problem.empty()) {
    return "folder " + shown.string() + " " + problem;
  }
  return "";
}

// The folder `text` (absolute, without links: the walk refuses them) opened by descriptor from
// "/" down, each folder checked on its descriptor: those above as folders others may pass
// through, the last as the one holding the library. -1 with the reason when refused.
OwnedFd OpenCheckedFolder(const stdfs::path& text, std::string& reason) {
  OwnedFd folder(open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) {
    reason = std::string("folder / cannot be opened: ") + std::strerror(errno);
    return folder;
  }
  stdfs::path shown = "/";
  for (const stdfs::path& component : text.relative_path()) {
    const std::string name = component.string();
    if (name.empty() || name == ".") continue;
    if (reason = FolderProblem(folder.get(), shown, true); !reason.empty()) return OwnedFd();
    shown /= name;
    OwnedFd next(openat(folder.get(), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (next.get() < 0) {
      reason = "folder " + shown.string() +
               (errno == ELOOP || errno == ENOTDIR ? std::string(" is a symbolic link or no folder")
                                                   : std::string(" cannot be opened: ") + std::strerror(errno));
      return next;
    }
    folder = std::move(next);
  }
  // The folder holding the library: no one else may add to it either, sticky or not.
  if (reason = FolderProblem(folder.get(), shown, false); !reason.empty()) return OwnedFd();
  return folder;
}

// The folder part of `path` as the system names it, links resolved: whatever it resolves to is
// then checked folder by folder, so a link on the way leads nowhere the check would not allow.
std::optional<stdfs::path> RealFolder(const stdfs::path& path, std::string& reason) {
  const stdfs::path folder = path.has_parent_path() ? path.parent_path() : ".";
  char* real = realpath(folder.c_str(), nullptr);
  if (real == nullptr) {
    reason = "folder " + folder.string() + " cannot be found: " + std::strerror(errno);
    return std::nullopt;
  }
  stdfs::path resolved = real;
  std::free(real);
  return resolved;
}

}  // namespace

TrustedPlugin OpenTrustedPlugin(const std::string& osPath) {
  TrustedPlugin plugin;
  stdfs::path path = osPath;
  const char* what = "the library";
  for (int links = 0; links <= kMostLinks; ++links) {
    const std::optional<stdfs::path> folderText = RealFolder(path, plugin.reason);
    if (!folderText) return plugin;
    const OwnedFd folder = OpenCheckedFolder(*folderText, plugin.reason);
    if (folder.get() < 0) return plugin;
    const std::string name = path.filename().string();
    OwnedFd file(openat(folder.get(), name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (file.get() >= 0) {
      struct stat info {};
      if (fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)) {
        plugin.reason = std::string(what) + " is not a regular file";
        return plugin;
      }
      if (std::string problem = OwnerAndModeProblem(info, false); !problem.empty()) {
        plugin.reason = std::string(what) + " " + problem;
        return plugin;
      }
      plugin.fd = file.release();
      return plugin;
    }
    if (errno != ELOOP) {
      plugin.reason = std::string(what) + " cannot be opened: " + std::strerror(errno);
      return plugin;
    }
    // A link, read from the checked folder (no one else could have made or changed it): its
    // target is checked the same way. (A link's own mode bits mean nothing.)
    struct stat link {};
    if (fstatat(folder.get(), name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) {
      plugin.reason = std::string("its link cannot be examined: ") + std::strerror(errno);
      return plugin;
    }
    if (std::string problem = OwnerProblem(link); !problem.empty()) {
      plugin.reason = "the link " + problem;
      return plugin;
    }
    char target[PATH_MAX];
    const ssize_t length = readlinkat(folder.get(), name.c_str(), target, sizeof target - 1);
    if (length <= 0) {
      plugin.reason = "its link cannot be read";
      return plugin;
    }
    const stdfs::path leadsTo(std::string(target, static_cast<std::size_t>(length)));
    path = leadsTo.is_absolute() ? leadsTo : *folderText / leadsTo;
    what = "the library its link leads to";
  }
  plugin.reason = "it is reached through too many links";
  return plugin;
}

}  // namespace kalvex
