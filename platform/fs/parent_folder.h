// The folder a file lies in, held open, so the file is then made, replaced or removed relative to
// that folder by its name alone.
#pragma once

#include <filesystem>
#include <string>

#include "platform/owned_fd.h"

namespace platform::fs {

struct ParentFolder {
  OwnedFd fd;        // the folder (O_RDONLY | O_DIRECTORY); none when it could not be opened
  int error = 0;     // then the errno of the failed open
  std::string name;  // the file's name in the folder
};

// The folder of the native path `path` (the working folder for a bare name) and the file's name
// in it.
ParentFolder OpenParentFolder(const std::filesystem::path& path);

}  // namespace platform::fs
