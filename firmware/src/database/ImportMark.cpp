/*
 * Marks a folder as being filled by an import, tells other processes what such a mark means, and
 * removes folders an import left behind. The importer calls Place, can ask IsInPlace while it
 * works, and ends with Clear. Another process calls InspectMark, which asks the lock first and the
 * recorded process second. When the answer is dead, it hands back the locked descriptor to hold
 * during the removal. Both sides rely on the lock belonging to the open file, so a name that now
 * leads to another file proves nothing.
 */
#include "ImportMark.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/fs/folder_entries.h"
#include "platform/fs/lock_file.h"
#include "platform/fs/temporary_files.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {
namespace {

// InspectMark reads at most this many bytes, so longer content is cut here before it is parsed.
constexpr std::size_t kMarkLimit = 256;

// Loops because write may take only part of the bytes or be interrupted by a signal; empty content
// succeeds without a write.
bool WriteWhole(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t written = ::write(fd, content.data(), content.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      // A write of zero bytes sets no errno, so one is supplied for the caller to report.
      if (written == 0) errno = EIO;
      return false;
    }
    content.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Empties the folder depth first. The names are collected before the first removal, so the folder
// does not change while it is being listed. `keepForLast` counts at the top level only, since the
// recursion passes nullptr.
bool RemoveContents(int folderFd, const char* keepForLast, std::string* reason) {
  std::vector<std::string> names;
  platform::fs::ForEachEntry(folderFd, [&](std::string_view name, unsigned char) {
    if (keepForLast == nullptr || name != keepForLast) names.emplace_back(name);
    return true;
  });
  for (const std::string& name : names) {
    struct stat status {};
    // Looks at the entry itself, so a link to a folder is unlinked like a file and its target
    // stays untouched.
    if (::fstatat(folderFd, name.c_str(), &status, AT_SYMLINK_NOFOLLOW) != 0) {
      if (errno == ENOENT) continue;
      *reason = name + ": " + std::strerror(errno);
      return false;
    }
    if (S_ISDIR(status.st_mode)) {
      // O_NOFOLLOW makes this fail if a link took the folder's place after the status was read.
      const platform::OwnedFd sub(::openat(folderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (!sub) {
        *reason = name + ": " + std::strerror(errno);
        return false;
      }
      if (!RemoveContents(sub.get(), nullptr, reason)) return false;
    }
    if (::unlinkat(folderFd, name.c_str(), S_ISDIR(status.st_mode) ? AT_REMOVEDIR : 0) != 0 && errno != ENOENT) {
      *reason = name + ": " + std::strerror(errno);
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<ImportMark> ImportMark::Place(int folderFd) {
  platform::OwnedFd folder(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return std::nullopt;
  // Written and locked under a temporary name, then linked to the mark's name, which fails
  // rather than replace anything there.
  std::optional<platform::fs::Temporary> temporary = platform::fs::CreateTemporary(folder.get(), kImportMarkName);
  if (!temporary) return std::nullopt;
  platform::OwnedFd mark(temporary->fd);
  const bool placed = WriteWhole(mark.get(), ProcessIdentity::OfThisProcess().Text() + "\n") &&
                      ::linkat(folder.get(), temporary->name.c_str(), folder.get(), kImportMarkName, 0) == 0;
  // Saved first, because removing the temporary name can change errno. That name goes in both
  // cases; after a successful link the file lives on under the mark's name.
  const int error = errno;
  ::unlinkat(folder.get(), temporary->name.c_str(), 0);
  if (!placed) {
    errno = error;
    return std::nullopt;
  }
  return ImportMark(std::move(folder), std::move(mark));
}

bool ImportMark::IsInPlace() const {
  return m_mark && platform::fs::IsEntryOf(m_folder.get(), kImportMarkName, m_mark.get());
}

void ImportMark::Clear() {
  // A different file that took over the name is left alone.
  if (IsInPlace()) ::unlinkat(m_folder.get(), kImportMarkName, 0);
  m_mark.reset();  // the lock goes after the name
}

MarkInspection InspectMark(int folderFd) {
  MarkInspection inspection;
  // O_NONBLOCK keeps the open from waiting on a FIFO of this name; a symbolic link fails the open
  // and counts as unreadable.
  platform::OwnedFd mark(::openat(folderFd, kImportMarkName, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!mark) {
    inspection.state = errno == ENOENT ? MarkState::kNone : MarkState::kUnreadable;
    return inspection;
  }
  struct stat status {};
  if (::fstat(mark.get(), &status) != 0 || !S_ISREG(status.st_mode) || status.st_uid != ::geteuid()) {
    inspection.state = MarkState::kUnreadable;
    return inspection;
  }
  char text[kMarkLimit];
  // Read before the lock is tried, so the importer can be named even while it holds the mark.
  const ssize_t got = ::pread(mark.get(), text, sizeof text, 0);
  const std::optional<ProcessIdentity> importer =
      got > 0 ? ProcessIdentity::FromText(std::string_view(text, static_cast<std::size_t>(got))) : std::nullopt;
  if (importer) inspection.importer = "process " + std::to_string(importer->pid);
  // Any failure to lock counts as under way, the answer that leaves the folder alone.
  if (platform::fs::FlockRetrying(mark.get(), LOCK_EX | LOCK_NB) != 0) {
    inspection.state = MarkState::kUnderWay;
    return inspection;
  }
  if (!importer) {
    inspection.state = MarkState::kUnreadable;
    return inspection;
  }
  // Cleared and made anew meanwhile, or its process lives on without holding it: not dead.
  if (!platform::fs::IsEntryOf(folderFd, kImportMarkName, mark.get()) || importer->IsRunning()) {
    inspection.state = MarkState::kUnderWay;
    return inspection;
  }
  inspection.state = MarkState::kDead;
  // Moving the descriptor out keeps the lock; on the other returns it closes with `mark`.
  inspection.heldMark = std::move(mark);
  return inspection;
}

bool RemoveMarkedFolder(int parentFd, const std::string& name, std::string* reason) {
  const platform::OwnedFd folder(::openat(parentFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder) {
    if (errno == ENOENT) return true;  // gone already
    *reason = std::strerror(errno);
    return false;
  }
  if (!RemoveContents(folder.get(), kImportMarkName, reason)) return false;
  if (::unlinkat(folder.get(), kImportMarkName, 0) != 0 && errno != ENOENT) {
    *reason = std::string(kImportMarkName) + ": " + std::strerror(errno);
    return false;
  }
  // Takes only an empty folder, so an entry added after the sweep makes this fail instead of being
  // lost.
  if (::unlinkat(parentFd, name.c_str(), AT_REMOVEDIR) != 0) {
    *reason = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
