// The files the programs read (configuration, resource strings, lists, the update history,
// batch files, scenarios, a button history): opened without blocking and taken only when the
// name is a regular file. A FIFO planted under such a name would otherwise hold the reader (and
// every program waiting on the reader's lock) for ever; a device or a folder is no file either.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

namespace platform::fs {

enum class InputLinks { kFollow, kRefuse };

// The open file (read-only, close-on-exec, blocking again once it is known to be a regular file);
// -1 with errno on failure: EINVAL for anything but a regular file, ELOOP for a symbolic link when
// links are refused.
int OpenInputFile(const std::filesystem::path& path, InputLinks links = InputLinks::kFollow);

// The whole file read through OpenInputFile into `contents`; 0, or the errno of what failed
// (EFBIG when it holds more than `maxBytes`).
int ReadInputFile(const std::filesystem::path& path, std::string& contents,
                  InputLinks links = InputLinks::kFollow, std::size_t maxBytes = std::size_t{1} << 30);

// The rest of the file open on `fd` (from OpenInputFile, checked further by its caller) read into
// `contents`; 0, or the errno of what failed (EFBIG as above). `fd` stays open.
int ReadOpenInputFile(int fd, std::string& contents, std::size_t maxBytes = std::size_t{1} << 30);

// Why OpenInputFile or ReadInputFile failed, from its errno, for a message ("it is not a regular
// file", "it is a symbolic link", "No such file or directory", ...).
std::string InputFileFailure(int errnoValue);

}  // namespace platform::fs
