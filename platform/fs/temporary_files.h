// Replacing a file whole through a temporary beside it, and clearing the temporaries that
// writers killed mid-way left behind.
//
// A temporary is "<name>.tmp~XXXXXX", created with O_CREAT|O_EXCL|O_NOFOLLOW (mode 0600) and
// held under an exclusive flock until it is renamed over the file or removed. A temporary that
// nobody holds was left by a writer that died: the next save or load of the same file removes it.
#pragma once

#include <sys/types.h>
#include <time.h>

#include <optional>
#include <string>
#include <string_view>

namespace platform::fs {

struct Temporary {
  int fd = -1;       // open for writing, flock held
  std::string name;  // in the same folder
};

// A new temporary for `name` in the open folder `folderFd`; nullopt with errno on failure.
std::optional<Temporary> CreateTemporary(int folderFd, const std::string& name);

// Removes the temporaries of `name` whose writers are gone (regular files of the effective user
// that nobody holds). Temporaries being written are left alone.
void RemoveStaleTemporaries(int folderFd, const std::string& name);

struct ReplaceOptions {
  mode_t mode = 0600;
  const timespec* modified = nullptr;  // the new file's modification time, when given
  // Flushed to the disk before the rename. Without, a reader or a killed writer still sees the
  // old or the new file whole; only a power cut may lose the newest change.
  bool flush = true;
  // The replaced file keeps its mode (that of the file a link leads to, for a link); `mode` is
  // then only for a file made new.
  bool keepMode = false;
};

// 0666 less the process's umask: the mode an ordinary create gives a new file.
mode_t OrdinaryNewFileMode();

// Writes `content` to a new temporary, flushes it and renames it over `name`, after clearing
// stale temporaries of `name`. 0 on success, else the errno of the failed step (the file is then
// unchanged and no temporary stays).
int ReplaceFileAt(int folderFd, const std::string& name, std::string_view content, const ReplaceOptions& options);

}  // namespace platform::fs
