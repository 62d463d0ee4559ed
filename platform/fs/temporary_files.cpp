/*
 * Replaces a file by filling a temporary beside it and renaming that over the name, so a reader
 * opening the name finds the old content or the new, not a part. The writer holds an exclusive
 * flock on the temporary until it closes it, and RemoveStaleTemporaries deletes only those it can
 * lock at once. As create and lock are two steps, both sides check after locking that the name
 * still belongs to their descriptor.
 */
#include "platform/fs/temporary_files.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <string>

#include "platform/fs/folder_entries.h"
#include "platform/fs/lock_file.h"
#include "platform/fs/output_file.h"
#include "platform/owned_fd.h"

namespace platform::fs {
namespace {

constexpr std::string_view kMarker = ".tmp~";
// Shared by RandomLetters and IsTemporaryOf: if the two disagreed, leftovers would no longer be
// recognized.
constexpr std::size_t kRandomLetters = 6;

bool IsTemporaryOf(std::string_view entry, const std::string& name) {
  // For "a.ini" the entry must have 5 + 5 + 6 = 16 characters, as "a.ini.tmp~Ab3xY9" has. Testing
  // the length first keeps the later prefix removals in range.
  if (entry.size() != name.size() + kMarker.size() + kRandomLetters || !entry.starts_with(name)) return false;
  entry.remove_prefix(name.size());
  if (!entry.starts_with(kMarker)) return false;
  entry.remove_prefix(kMarker.size());
  for (const char c : entry) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!letter) return false;
  }
  return true;
}

std::string RandomLetters() {
  static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  unsigned char bytes[kRandomLetters];
  if (::getrandom(bytes, sizeof bytes, 0) != static_cast<ssize_t>(sizeof bytes)) {
    // A repeated name is caught by the exclusive create in CreateTemporary, which then draws
    // another.
    for (std::size_t i = 0; i < sizeof bytes; ++i) bytes[i] = static_cast<unsigned char>(::rand());
  }
  std::string letters;
  // The -1 leaves out the terminating zero, so there are 62 letters: byte 200 gives index 14, "o".
  for (const unsigned char byte : bytes) letters += kLetters[byte % (sizeof kLetters - 1)];
  return letters;
}

}  // namespace

// On success the caller owns the locked descriptor and must close it; on failure errno tells why.
std::optional<Temporary> CreateTemporary(int folderFd, const std::string& name) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    Temporary temporary{-1, name + std::string(kMarker) + RandomLetters()};
    temporary.fd = ::openat(folderFd, temporary.name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (temporary.fd < 0) {
      if (errno == EEXIST) continue;
      return std::nullopt;
    }
    // A cleaner may have taken it for stale between the create and the lock, and removed it.
    if (FlockRetrying(temporary.fd, LOCK_EX) == 0 && IsEntryOf(folderFd, temporary.name, temporary.fd)) {
      return temporary;
    }
    ::close(temporary.fd);
  }
  errno = EEXIST;
  return std::nullopt;
}

void RemoveStaleTemporaries(int folderFd, const std::string& name) {
  ForEachEntry(folderFd, [folderFd, &name](std::string_view entry, unsigned char) {
    if (!IsTemporaryOf(entry, name)) return true;
    const std::string candidate(entry);
    // O_NONBLOCK keeps a FIFO under a matching name from stalling the open.
    const OwnedFd fd(::openat(folderFd, candidate.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!fd) return true;
    struct stat info {};
    if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid() &&
        FlockRetrying(fd.get(), LOCK_EX | LOCK_NB) == 0 && IsEntryOf(folderFd, candidate, fd.get())) {
      ::unlinkat(folderFd, candidate.c_str(), 0);
    }
    return true;
  });
}

mode_t OrdinaryNewFileMode() {
  // umask() itself would change the mask for a moment under every other thread.
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    // The mask is printed in octal: "0022" gives 0666 & ~022 = 0644.
    if (line.rfind("Umask:", 0) == 0) return 0666 & ~static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  }
  return 0644;
}

int ReplaceFileAt(int folderFd, const std::string& name, std::string_view content, const ReplaceOptions& options) {
  RemoveStaleTemporaries(folderFd, name);
  mode_t mode = options.mode;
  struct stat replaced {};
  if (options.keepMode && ::fstatat(folderFd, name.c_str(), &replaced, 0) == 0 && S_ISREG(replaced.st_mode)) {
    // Keeps the permission, set-id and sticky bits and drops the file type.
    mode = replaced.st_mode & 07777;
  }
  std::optional<Temporary> temporary = CreateTemporary(folderFd, name);
  if (!temporary) return errno;
  int failure = 0;
  // fchmod ignores the umask, so the mode is exact; until here the file was 0600.
  if (::fchmod(temporary->fd, mode) != 0) {
    failure = errno;
  } else {
    failure = WriteWhole(temporary->fd, content);
  }
  if (failure == 0 && options.modified != nullptr) {
    // Set after the writing, which would itself move the modification time; the access time is
    // left alone.
    const timespec times[2] = {{0, UTIME_OMIT}, *options.modified};
    if (::futimens(temporary->fd, times) != 0) failure = errno;
  }
  // Flushed before the rename, so that the name does not come to refer to content not yet on disk.
  if (failure == 0 && options.flush && ::fsync(temporary->fd) != 0) {
    failure = errno;
  }
  if (failure == 0 && ::renameat(folderFd, temporary->name.c_str(), folderFd, name.c_str()) != 0) {
    failure = errno;
  }
  if (failure != 0) ::unlinkat(folderFd, temporary->name.c_str(), 0);
  // Closed only now: until the rename the lock tells other writers this temporary is in use.
  if (::close(temporary->fd) != 0 && failure == 0) failure = errno;
  return failure;
}

}  // namespace platform::fs
