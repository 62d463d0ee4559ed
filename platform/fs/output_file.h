// The plain files the programs write in their working folder or a folder the user names (their
// logs, a batch line's output): made when missing, emptied or appended to, as fopen's "w", "w+"
// and ">>" do, but never through a symbolic link and never when the name is not a regular file.
// The folder may be shared, and a link planted under the file's name would let the program
// overwrite any file its user may write; a FIFO planted there would block it for ever.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace platform::fs {

enum class OutputAccess { kWrite, kReadWrite, kAppend };

// The open file (close-on-exec), emptied unless appended to; -1 with errno on failure: ELOOP for
// a symbolic link, EINVAL for anything but a regular file (a FIFO or device is never opened for
// writing, so the program never blocks on one; a folder is no file either).
int OpenOutputFile(const std::filesystem::path& path, OutputAccess access);

// OpenOutputFile as a stream; null with errno.
std::FILE* CreateOutputFile(const std::filesystem::path& path, OutputAccess access);

// Why OpenOutputFile failed, from its errno, for a message ("it is a symbolic link", ...).
std::string OutputFileFailure(int errnoValue);

// Why the output file `path` would be refused as it stands now ("it is a symbolic link", "it is
// not a regular file"); empty when it is missing or a regular file. Only for telling the user
// before a program that will open it is started: the open itself refuses the same.
std::string OutputFileRefusal(const std::filesystem::path& path);

}  // namespace platform::fs
