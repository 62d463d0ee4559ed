// An owning guard for a POSIX file descriptor, so a function with several return paths closes
// what it opened exactly once, whichever path it leaves by.
#pragma once

#include <unistd.h>

#include "platform/scoped_resource.h"

namespace platform {

struct FileDescriptorTraits {
  using Value = int;
  static constexpr int kNone = -1;
  static bool Close(int fd) { return ::close(fd) == 0; }
};

using OwnedFd = ScopedResource<FileDescriptorTraits>;

}  // namespace platform
