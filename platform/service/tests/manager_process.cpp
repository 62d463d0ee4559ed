/*
 * Starts the manager with its output piped, holds the constructor until the first line or the end
 * of output, and keeps any failure as text; the destructor asks for shutdown, kills on refusal,
 * then waits.
 */
#include "platform/service/tests/manager_process.h"

#include "platform/service/service.h"

namespace platform::service::testing {

ScopedManager::ScopedManager() : manager_("korvoscm", {}, korvo::testing::PeerOptions().PipedOutput()) {
  if (!manager_.started()) {
    failure_ = "cannot start " + manager_.program();
    return;
  }
  // Ready once it says so.
  const std::optional<std::string> line = manager_.ReadLine();
  manager_.CloseOutput();
  if (line != "ready") {
    failure_ = "the manager did not get ready: '" + line.value_or("") + "'";
  }
}

ScopedManager::~ScopedManager() {
  if (!manager_.started()) {
    return;
  }
  if (!ShutdownManager()) {
    manager_.Kill();
  }
  manager_.Wait();
}

}  // namespace platform::service::testing
