#include "platform/fs/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>

#include <memory>

#include "platform/owned_fd.h"

namespace platform::fs {
namespace {

struct DirectoryCloser {
  void operator()(DIR* directory) const { ::closedir(directory); }
};

}  // namespace

void ForEachEntry(int folderFd, const std::function<bool(std::string_view name, unsigned char type)>& visit) {
  OwnedFd listing(::openat(folderFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return;
  const std::unique_ptr<DIR, DirectoryCloser> directory(::fdopendir(listing.get()));
  if (directory == nullptr) return;
  listing.release();  // closed with the listing now
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != ".." && !visit(name, entry->d_type)) return;
  }
}

}  // namespace platform::fs
