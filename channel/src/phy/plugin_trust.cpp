#include "phy/plugin_trust.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace kalvex {
namespace {

std::string OwnerProblem(const struct stat& info, const char* what) {
  if (info.st_uid == geteuid() || info.st_uid == 0) return "";
  return std::string(what) + " is owned by user " + std::to_string(info.st_uid);
}

// Empty when `info` belongs to the effective user or root and no one else may write it.
std::string OwnerAndModeProblem(const struct stat& info, const char* what) {
  if (std::string problem = OwnerProblem(info, what); !problem.empty()) return problem;
  if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0) return std::string(what) + " is writable by group or others";
  return "";
}

std::string Checked(const std::string& path, const char* what, bool followLink) {
  struct stat info {};
  if ((followLink ? stat(path.c_str(), &info) : lstat(path.c_str(), &info)) != 0) {
    return std::string(what) + " cannot be examined: " + std::strerror(errno);
  }
  return OwnerAndModeProblem(info, what);
}

std::string Folder(const std::string& path) {
  const std::string folder = std::filesystem::path(path).parent_path().string();
  return folder.empty() ? "." : folder;
}

}  // namespace

std::string PluginUntrustedReason(const std::string& osPath) {
  struct stat entry {};
  if (lstat(osPath.c_str(), &entry) != 0) return std::string("it cannot be examined: ") + std::strerror(errno);
  if (std::string problem = Checked(Folder(osPath), "its folder", true); !problem.empty()) return problem;
  if (!S_ISLNK(entry.st_mode)) {
    if (!S_ISREG(entry.st_mode)) return "it is not a regular file";
    return Checked(osPath, "the library", false);
  }
  // A link: the link itself, and the file it leads to in the folder that holds that file.
  // (A link's own mode bits mean nothing.)
  if (std::string problem = OwnerProblem(entry, "the link"); !problem.empty()) return problem;
  char* target = realpath(osPath.c_str(), nullptr);
  if (target == nullptr) return std::string("its link leads nowhere: ") + std::strerror(errno);
  const std::string resolved = target;
  std::free(target);
  struct stat info {};
  if (stat(resolved.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return "its link does not lead to a regular file";
  if (std::string problem = OwnerAndModeProblem(info, "the library its link leads to"); !problem.empty()) return problem;
  return Checked(Folder(resolved), "the folder its link leads to", true);
}

}  // namespace kalvex
