#include "ImageFolder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "PackagePaths.h"
#include "platform/fs/folder_entries.h"
#include "platform/fs/paths.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

// The entry itself, never what a link points to (O_PATH: nothing is read, nothing can block),
// and its status; none with errno.
platform::OwnedFd OpenEntry(int folder, const std::string& component, struct stat* status) {
  const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  platform::OwnedFd entry(::openat(folder, component.c_str(), flags));
  if (!entry && errno == ENOENT) {
    const std::string match = platform::fs::FindEntryNoCaseAt(folder, component);
    if (match.empty()) {
      errno = ENOENT;
      return entry;
    }
    entry.reset(::openat(folder, match.c_str(), flags));
  }
  if (entry && ::fstat(entry.get(), status) != 0) {
    const int error = errno;
    entry.reset();
    errno = error;
  }
  return entry;
}

std::string Because(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

std::optional<std::string> WhyNotRegular(const struct stat& status) {
  if (S_ISLNK(status.st_mode)) return std::string("the path runs through a symbolic link");
  if (S_ISDIR(status.st_mode)) return std::string("it is a folder");
  if (!S_ISREG(status.st_mode)) return std::string("it is not a regular file");
  if (status.st_size == 0) return std::string("it is empty");
  return std::nullopt;
}

}  // namespace

ImageFolder::ImageFolder(CTString folder) {
  const std::string native = platform::fs::ToNativePath(std::string_view(static_cast<std::string>(folder))).string();
  m_folder.reset(::open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (!m_folder) {
    m_openError = errno;
    return;
  }
  // One listing tells which entries are real folders (the package folders, one per package),
  // so an image in one needs only its own status read. Where the file system does not tell
  // an entry's type, the entry is looked at when an image needs it.
  platform::fs::ForEachEntry(m_folder.get(), [this](std::string_view name, unsigned char type) {
    if (type == DT_DIR) m_checkedFolders.emplace(name);
    return true;
  });
}

ImageFolder::~ImageFolder() = default;

std::optional<std::string> ImageFolder::WhyNotAnImage(CTString name) const {
  if (!m_folder) return Because("it cannot be found", m_openError);
  const std::string text = static_cast<std::string>(name);
  const std::vector<std::string> components = SplitPathComponents(text);
  // Each component's own status, relative to the open folder, never through a link; a folder
  // that an earlier image of this read passed through is not looked at again.
  std::string relative;
  struct stat status {};
  for (std::size_t index = 0; index < components.size(); ++index) {
    if (index > 0) relative += '/';
    relative += components[index];
    const bool last = index + 1 == components.size();
    if (!last && m_checkedFolders.count(relative) > 0) continue;
    if (::fstatat(m_folder.get(), relative.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (S_ISLNK(status.st_mode)) return std::string("the path runs through a symbolic link");
    if (last) return WhyNotRegular(status);
    if (!S_ISDIR(status.st_mode)) return Because("it cannot be found", ENOTDIR);
    m_checkedFolders.insert(relative);
  }
  // Not found as written: a component may differ in case. Walked again, each folder opened
  // without following a link and the next component looked up in it.
  platform::OwnedFd below;
  int folder = m_folder.get();
  for (std::size_t index = 0; index < components.size(); ++index) {
    platform::OwnedFd entry = OpenEntry(folder, components[index], &status);
    if (!entry) return Because("it cannot be found", errno);
    if (S_ISLNK(status.st_mode)) return std::string("the path runs through a symbolic link");
    const bool last = index + 1 == components.size();
    if (!last) {
      if (!S_ISDIR(status.st_mode)) return Because("it cannot be found", ENOTDIR);
      below = std::move(entry);
      folder = below.get();
      continue;
    }
    return WhyNotRegular(status);
  }
  return std::nullopt;
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
