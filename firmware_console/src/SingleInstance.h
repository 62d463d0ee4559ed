// One Varnholtcmd at a time on a machine (a stand-in root). The named mutex of the console tool
// is kept in the named-object folder, which follows the environment (XDG_RUNTIME_DIR): two shells
// of one user that differ there would each get a mutex of their own. So the instance also holds a
// lock on a file of the stand-in root itself, which is the same whatever the environment says.
#pragma once

#include <string>

#include "platform/kernel_object.h"
#include "platform/owned_fd.h"

namespace Korvo::Ostrand::Varnholtapp {

class SingleInstance {
 public:
  enum class Outcome { kFirst, kAnotherRuns, kCannotTell };

  // Takes the named mutex `mutexName` and the root's lock file named after it.
  explicit SingleInstance(const std::string& mutexName);
  ~SingleInstance();
  SingleInstance(const SingleInstance&) = delete;
  SingleInstance& operator=(const SingleInstance&) = delete;

  Outcome outcome() const { return m_outcome; }
  // For kCannotTell: what stands in the way.
  const std::string& why() const { return m_why; }

 private:
  Outcome m_outcome = Outcome::kCannotTell;
  std::string m_why;
  HANDLE m_mutex = nullptr;
  platform::OwnedFd m_rootLock;
};

}  // namespace Korvo::Ostrand::Varnholtapp
