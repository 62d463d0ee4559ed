// Gives each test its own namespace of named objects, so parallel test programs never meet,
// and removes the namespace's lock file when the test is done.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "platform/ipc/object_name.h"

namespace kalvex::testing {

class FreshIpcNamespace {
 public:
  FreshIpcNamespace() {
    static std::atomic<int> counter{0};
    name_ = "kalvex-" + std::to_string(getpid()) + "-" + std::to_string(counter++);
    setenv("KORVO_IPC_NS", name_.c_str(), 1);
  }
  ~FreshIpcNamespace() {
    std::error_code ignored;
    std::filesystem::remove(platform::ipc::NamespaceLockPath(), ignored);
  }
  FreshIpcNamespace(const FreshIpcNamespace&) = delete;
  FreshIpcNamespace& operator=(const FreshIpcNamespace&) = delete;
  const std::string& name() const { return name_; }

 private:
  std::string name_;
};

}  // namespace kalvex::testing
