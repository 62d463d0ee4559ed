/*
 * Guards that change process-wide or on-disk state in their constructors and undo it in their
 * destructors: environment variables, the current folder and temporary folders. ScopedTempRoot
 * combines two of them, making a folder and then pointing KORVO_ROOT at it. Since the environment
 * and the current folder belong to the whole process, nested guards must end in reverse order of
 * creation.
 */
#include "testing/stand_in_root.h"

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <random>
#include <system_error>

namespace korvo::testing {

std::string UniqueName(std::string_view prefix) {
  static std::atomic<unsigned> count{0};
  char tail[48];
  std::snprintf(tail, sizeof tail, "-%d-%u-%08x", static_cast<int>(::getpid()), count++,
                static_cast<unsigned>(std::random_device{}()));
  return std::string(prefix) + tail;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Copied before setenv can invalidate the pointer; previous_ stays empty for an unset variable,
  // which differs from one set to an empty text.
  if (const char* old = ::getenv(name)) {
    previous_ = old;
  }
  if (value != nullptr) {
    ::setenv(name, value, 1);
  } else {
    ::unsetenv(name);
  }
}

ScopedEnv::~ScopedEnv() {
  if (previous_) {
    ::setenv(name_.c_str(), previous_->c_str(), 1);
  } else {
    ::unsetenv(name_.c_str());
  }
}

ScopedTempFolder::ScopedTempFolder(std::string_view prefix, const std::filesystem::path& parent) {
  std::string pattern = (parent / (std::string(prefix) + "XXXXXX")).string();
  // mkdtemp overwrites the six X's in place, so pattern afterwards holds the real name.
  if (::mkdtemp(pattern.data()) == nullptr) {
    throw std::system_error(errno, std::generic_category(), "mkdtemp " + pattern);
  }
  path_ = pattern;
}

ScopedTempFolder::~ScopedTempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

ScopedCurrentFolder::ScopedCurrentFolder(const std::filesystem::path& folder)
    : previous_(std::filesystem::current_path()) {
  std::filesystem::current_path(folder);
}

ScopedCurrentFolder::~ScopedCurrentFolder() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

ScopedTempRoot::ScopedTempRoot(const std::filesystem::path& parent)
    : folder_("korvo-root-", parent), root_("KORVO_ROOT", folder_.path().c_str()) {}

int OpenDescriptorsBelow(const std::filesystem::path& folder) {
  // The slash keeps /tmp/a from matching /tmp/ab; a removed file still counts, since Linux only
  // appends a suffix to its link text.
  const std::string prefix = folder.string() + "/";
  int count = 0;
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code gone;  // the iterator's own descriptor may be closed by the time it is read
    if (std::filesystem::read_symlink(entry.path(), gone).string().rfind(prefix, 0) == 0) {
      ++count;
    }
  }
  return count;
}

}  // namespace korvo::testing
