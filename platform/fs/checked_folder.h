// Folders that only their own user can change, as every folder of the stand-in root must be:
// another local user who could plant or swap an entry there could make our programs run or
// overwrite what they choose.
//
// A checked folder is a real folder (never a symbolic link), owned by the effective user (or
// root, who could change it anyway), and writable by nobody else. Folders made here get mode 0700. Files in it are opened relative to
// the open folder, never following a link.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace platform::fs {

// What was refused: the message names the folder and what is wrong with it.
class UnsafeFolderError : public std::runtime_error {
 public:
  UnsafeFolderError(const std::filesystem::path& folder, const std::string& reason)
      : std::runtime_error("refusing folder " + folder.string() + ": " + reason), folder_(folder), reason_(reason) {}

  const std::filesystem::path& folder() const { return folder_; }
  // What is wrong with it ("it is a symbolic link", "it is owned by uid 1001, ...").
  const std::string& reason() const { return reason_; }

 private:
  std::filesystem::path folder_;
  std::string reason_;
};

class CheckedFolder {
 public:
  // Opens `top` (made with its missing parents when absent) and below it each component of
  // `below` (made 0700 when absent), checking every folder from `top` down. Throws
  // UnsafeFolderError naming the first folder that fails the check or cannot be made.
  static CheckedFolder Open(const std::filesystem::path& top, const std::filesystem::path& below = {});

  ~CheckedFolder();
  CheckedFolder(CheckedFolder&& other) noexcept;
  CheckedFolder& operator=(CheckedFolder&& other) noexcept;
  CheckedFolder(const CheckedFolder&) = delete;
  CheckedFolder& operator=(const CheckedFolder&) = delete;

  int fd() const { return fd_; }
  const std::filesystem::path& path() const { return path_; }

  // A file of the folder by its name, never through a link; -1 with errno.
  int OpenFile(const std::string& name, int flags, mode_t mode = 0600) const;
  // The whole content of a file of the folder, never through a link; nullopt with errno.
  std::optional<std::string> ReadFile(const std::string& name) const;

 private:
  CheckedFolder(int fd, std::filesystem::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  std::filesystem::path path_;
};

// Why a file or folder of this owner and mode may not be trusted, another user being able to
// change it: not the effective user's nor root's, or writable by group or others. Empty when it
// may.
std::string OwnershipProblem(const struct stat& info);

// Why the open folder `fd` may not be trusted; empty when it may.
std::string FolderProblem(int fd);

}  // namespace platform::fs
