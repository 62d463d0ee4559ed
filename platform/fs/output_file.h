// The plain files the programs write in their working folder (their logs): made or emptied at
// every start, as fopen's "w" and "w+" do, but never through a symbolic link. The working folder
// may be shared, and a link planted under the log's name would let the program overwrite any file
// its user may write.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace platform::fs {

enum class OutputAccess { kWrite, kReadWrite };

// Null with errno on failure: ELOOP for a symbolic link, EINVAL for anything but a regular file
// (a FIFO or device is never opened for writing, so the program never blocks on one).
std::FILE* CreateOutputFile(const std::filesystem::path& path, OutputAccess access);

// Why CreateOutputFile failed, from its errno, for a message ("it is a symbolic link", ...).
std::string OutputFileFailure(int errnoValue);

}  // namespace platform::fs
