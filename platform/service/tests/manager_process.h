// The service control manager (korvoscm, beside the test program) running for one test, on the
// stand-in root of the environment at construction; asked to quit, and waited for, at the end.
#pragma once

#include <sys/types.h>

#include <string>

#include "testing/peer_process.h"

namespace platform::service::testing {

class ScopedManager {
 public:
  ScopedManager();
  ~ScopedManager();
  ScopedManager(const ScopedManager&) = delete;
  ScopedManager& operator=(const ScopedManager&) = delete;

  // Empty once the manager takes requests; else why it does not.
  const std::string& failure() const { return failure_; }
  pid_t pid() const { return manager_.pid(); }

 private:
  korvo::testing::PeerProcess manager_;
  std::string failure_;
};

}  // namespace platform::service::testing
