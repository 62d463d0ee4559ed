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
#include "platform/fs/paths.h"
#include "platform/text/ascii_case.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

// A descriptor closed when it goes.
class Descriptor {
 public:
  explicit Descriptor(int fd = -1) : m_fd(fd) {}
  ~Descriptor() {
    if (m_fd >= 0) ::close(m_fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  Descriptor& operator=(Descriptor&& other) noexcept {
    std::swap(m_fd, other.m_fd);
    return *this;
  }
  int get() const { return m_fd; }

 private:
  int m_fd;
};

// Calls `visit` with the name and type (DT_*) of each entry of the open folder but "." and "..",
// until it answers false.
template <class Visit>
void ForEachEntry(int folder, Visit visit) {
  const int listing = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listing < 0) return;
  DIR* directory = ::fdopendir(listing);
  if (directory == nullptr) {
    ::close(listing);
    return;
  }
  while (const dirent* entry = ::readdir(directory)) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != ".." && !visit(name, entry->d_type)) break;
  }
  ::closedir(directory);
}

// The entry of the open folder `folder` named `component` without regard to case; empty when none.
std::string FindNoCase(int folder, const std::string& component) {
  std::string match;
  ForEachEntry(folder, [&](std::string_view name, unsigned char) {
    if (!platform::text::EqualsNoCaseAscii(name, component)) return true;
    match = name;
    return false;
  });
  return match;
}

// The entry itself, never what a link points to (O_PATH: nothing is read, nothing can block),
// and its status; -1 with errno.
int OpenEntry(int folder, const std::string& component, struct stat* status) {
  const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
  int fd = ::openat(folder, component.c_str(), flags);
  if (fd < 0 && errno == ENOENT) {
    const std::string match = FindNoCase(folder, component);
    if (match.empty()) {
      errno = ENOENT;
      return -1;
    }
    fd = ::openat(folder, match.c_str(), flags);
  }
  if (fd >= 0 && ::fstat(fd, status) != 0) {
    const int error = errno;
    ::close(fd);
    errno = error;
    return -1;
  }
  return fd;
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
  m_fd = ::open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (m_fd < 0) {
    m_openError = errno;
    return;
  }
  // One listing tells which entries are real folders (the package folders, one per package),
  // so an image in one needs only its own status read. Where the file system does not tell
  // an entry's type, the entry is looked at when an image needs it.
  ForEachEntry(m_fd, [this](std::string_view name, unsigned char type) {
    if (type == DT_DIR) m_checkedFolders.emplace(name);
    return true;
  });
}

ImageFolder::~ImageFolder() {
  if (m_fd >= 0) ::close(m_fd);
}

std::optional<std::string> ImageFolder::WhyNotAnImage(CTString name) const {
  if (m_fd < 0) return Because("it cannot be found", m_openError);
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
    if (::fstatat(m_fd, relative.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) break;
    if (S_ISLNK(status.st_mode)) return std::string("the path runs through a symbolic link");
    if (last) return WhyNotRegular(status);
    if (!S_ISDIR(status.st_mode)) return Because("it cannot be found", ENOTDIR);
    m_checkedFolders.insert(relative);
  }
  // Not found as written: a component may differ in case. Walked again, each folder opened
  // without following a link and the next component looked up in it.
  Descriptor below;
  int folder = m_fd;
  for (std::size_t index = 0; index < components.size(); ++index) {
    Descriptor entry(OpenEntry(folder, components[index], &status));
    if (entry.get() < 0) return Because("it cannot be found", errno);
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
