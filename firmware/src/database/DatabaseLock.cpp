/*
 * Opens the folder, checks its owner and then waits for an exclusive flock, each step running only
 * if the one before succeeded. A failed step leaves its reason in m_failure, whose emptiness is
 * what IsHeld reports.
 */
#include "DatabaseLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/fs/lock_file.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

DatabaseLock::DatabaseLock(const std::filesystem::path& folder)
    : m_folder(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)) {
  if (!m_folder) {
    m_failure = errno == ELOOP ? "it is a symbolic link" : std::strerror(errno);
    return;
  }
  struct stat status {};
  // Asked of the descriptor, so the owner checked is that of the very folder locked.
  if (::fstat(m_folder.get(), &status) != 0) {
    m_failure = std::strerror(errno);
  } else if (status.st_uid != ::geteuid()) {
    // Another user could hold its lock for ever.
    m_failure = "it is owned by uid " + std::to_string(status.st_uid) + ", not by this user";
  } else if (platform::fs::FlockRetrying(m_folder.get(), LOCK_EX) != 0) {
    m_failure = std::strerror(errno);
  }
  if (!m_failure.empty()) m_folder.reset();
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
