// Win32 numbers for failures on a path, where Windows tells a missing file from a missing folder.
#pragma once

#include <filesystem>

#include "platform/types.h"

namespace platform::fs {

// ENOENT becomes 2 when the parent folder exists, else 3; ENOTDIR is 3; EISDIR is 5; the rest
// maps through platform::error::FromErrno. Sets the last error and returns it.
DWORD SetLastErrorForPath(int errnoValue, const std::filesystem::path& nativePath);

}  // namespace platform::fs
