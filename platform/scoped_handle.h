// An owning guard for kernel-object handles, so a function with several return paths closes what
// it opened exactly once, whichever path it leaves by.
#pragma once

#include "platform/kernel_object.h"
#include "platform/scoped_resource.h"

namespace platform {

struct KernelHandleTraits {
  using Value = HANDLE;
  static constexpr HANDLE kNone = nullptr;
  static bool Close(HANDLE handle) { return CloseHandle(handle); }
};

// Owns one kernel-object handle and closes it with CloseHandle when the scope ends.
using ScopedHandle = ScopedResource<KernelHandleTraits>;

}  // namespace platform
