// Gives each test its own namespace of named objects, so parallel test programs never meet,
// and removes the namespace's lock file when the test is done.
#pragma once

#include <filesystem>
#include <string>

#include "platform/ipc/object_name.h"
#include "testing/stand_in_root.h"

namespace kalvex::testing {

class FreshIpcNamespace {
 public:
  FreshIpcNamespace() : name_(NextName()), namespace_("KORVO_IPC_NS", name_) {}
  // Before the namespace is put back: the lock file is the fresh namespace's.
  ~FreshIpcNamespace() {
    std::error_code ignored;
    std::filesystem::remove(platform::ipc::NamespaceLockPath(), ignored);
  }
  FreshIpcNamespace(const FreshIpcNamespace&) = delete;
  FreshIpcNamespace& operator=(const FreshIpcNamespace&) = delete;
  const std::string& name() const { return name_; }

 private:
  static std::string NextName() { return korvo::testing::UniqueName("kalvex"); }

  std::string name_;
  korvo::testing::ScopedEnv namespace_;
};

}  // namespace kalvex::testing
