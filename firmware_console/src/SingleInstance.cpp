#include "SingleInstance.h"

#include <sys/file.h>

#include <cerrno>
#include <cstring>
#include <exception>

#include "Mendrake/CTString.h"
#include "Mendrake/Parvell.h"
#include "platform/error/last_error.h"
#include "platform/fs/lock_file.h"
#include "platform/fs/paths.h"
#include "platform/ipc/named_objects.h"

namespace Korvo::Ostrand::Varnholtapp {

SingleInstance::SingleInstance(const std::string& mutexName) {
  if (Parvell::IsApplicationRunning(CTString(mutexName), &m_mutex)) {
    if (m_mutex == nullptr) {
      // No mutex at all is not another instance: say what stands in the way.
      m_why = platform::ipc::NamedObjectFailure(platform::error::GetLastError());
      return;
    }
    m_outcome = Outcome::kAnotherRuns;
    return;
  }
  try {
    // The root, opened and checked as every use of it is: a lock file of its own, never a link,
    // only a regular file of this user (another user could hold it for ever).
    const platform::fs::CheckedFolder root = platform::fs::StandInFolder({});
    m_rootLock.reset(platform::fs::OpenLockFileAt(root.fd(), mutexName + ".instance.lock"));
    if (!m_rootLock) {
      m_why = (root.path() / (mutexName + ".instance.lock")).string() + " cannot be used: " +
              (errno == EPERM ? "it is not a file of this user" : std::strerror(errno));
      return;
    }
  } catch (const std::exception& refused) {
    m_why = refused.what();
    return;
  }
  if (platform::fs::FlockRetrying(m_rootLock.get(), LOCK_EX | LOCK_NB) == 0) {
    m_outcome = Outcome::kFirst;
  } else if (errno == EWOULDBLOCK) {
    m_outcome = Outcome::kAnotherRuns;
  } else {
    m_why = std::string("the instance lock cannot be taken: ") + std::strerror(errno);
  }
}

SingleInstance::~SingleInstance() {
  if (m_mutex != nullptr) platform::CloseHandle(m_mutex);
}

}  // namespace Korvo::Ostrand::Varnholtapp
