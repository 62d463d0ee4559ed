// Gives each test its own namespace of named objects, so parallel test programs never meet,
// and removes the namespace's lock file when the test is done.
#pragma once

#include "testing/ipc_namespace.h"

namespace kalvex::testing {

class FreshIpcNamespace : public korvo::testing::ScopedIpcNamespace {
 public:
  FreshIpcNamespace() : ScopedIpcNamespace("kalvex") {}
};

}  // namespace kalvex::testing
