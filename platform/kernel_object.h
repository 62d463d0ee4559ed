// Base of every object a HANDLE refers to.
#pragma once

#include "platform/types.h"

namespace platform {

class KernelObject {
 public:
  KernelObject() = default;
  KernelObject(const KernelObject&) = delete;
  KernelObject& operator=(const KernelObject&) = delete;
  virtual ~KernelObject() = default;
};

// Closes a handle of any kind. False (last error 6, invalid handle) for a null handle.
// Closing a handle that another thread is waiting on is a caller error, as on Windows.
bool CloseHandle(HANDLE handle);

}  // namespace platform
