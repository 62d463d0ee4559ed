/*
 * Lists a folder through a descriptor opened just for the listing, and finds a name in it whatever
 * its ASCII case. The search is a visitor that ends the walk at its first match.
 */
#include "platform/fs/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>

#include <memory>

#include "platform/owned_fd.h"
#include "platform/text/ascii_case.h"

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
  // Given up only once fdopendir has succeeded: closedir closes the descriptor from then on, and a
  // second owner would close it twice.
  listing.release();  // closed with the listing now
  while (const dirent* entry = ::readdir(directory.get())) {
    const std::string_view name(entry->d_name);
    if (name != "." && name != ".." && !visit(name, entry->d_type)) return;
  }
}

std::string FindEntryNoCaseAt(int folderFd, std::string_view name) {
  std::string match;
  ForEachEntry(folderFd, [&](std::string_view entry, unsigned char) {
    // Of entries that differ only in case, the first in directory order wins.
    if (!text::EqualsNoCaseAscii(entry, name)) return true;
    match = entry;
    return false;
  });
  return match;
}

}  // namespace platform::fs
