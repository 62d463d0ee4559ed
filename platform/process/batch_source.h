// The batch file a runner is asked to run. Its lines become commands of the user running it, so
// it is taken only from a file no one else could have written: a regular file (never a link nor
// a FIFO, whose writer would choose the commands) of the effective user or root, writable by
// nobody else. The file is read through the descriptor that was checked, so no one can swap it
// between the check and the read.
#pragma once

#include <filesystem>
#include <string>

namespace platform::process {

// The content of the batch file `path` (native) into `*content`; empty on success, else why it
// was refused or could not be read ("it is a symbolic link", "it belongs to uid 1001, ...").
std::string ReadBatchFile(const std::filesystem::path& path, std::string* content);

}  // namespace platform::process
