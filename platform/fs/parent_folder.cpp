/*
 * Splits a path into its last component and an open descriptor on the folder before it, so a bare
 * "a.log" opens ".".
 */
#include "platform/fs/parent_folder.h"

#include <fcntl.h>

#include <cerrno>

namespace platform::fs {

ParentFolder OpenParentFolder(const std::filesystem::path& path) {
  ParentFolder folder;
  folder.name = path.filename().string();
  const std::filesystem::path parent = path.has_parent_path() ? path.parent_path() : ".";
  folder.fd.reset(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.fd) folder.error = errno;
  return folder;
}

}  // namespace platform::fs
