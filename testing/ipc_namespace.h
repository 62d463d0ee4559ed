// A namespace of named objects of the test's own.
#pragma once

#include <string>
#include <string_view>

#include "testing/stand_in_root.h"

namespace korvo::testing {

// Sets KORVO_IPC_NS to a name unique across the run (UniqueName) for as long as it lives, so test
// programs run side by side never meet, and removes the namespace's lock file, the one file a
// namespace leaves, before the old value is put back.
class ScopedIpcNamespace {
 public:
  explicit ScopedIpcNamespace(std::string_view prefix);
  ~ScopedIpcNamespace();
  ScopedIpcNamespace(const ScopedIpcNamespace&) = delete;
  ScopedIpcNamespace& operator=(const ScopedIpcNamespace&) = delete;

  const std::string& name() const { return name_; }

 private:
  std::string name_;
  ScopedEnv env_;
};

}  // namespace korvo::testing
