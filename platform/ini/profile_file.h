// A profile file as a whole: read at once, and replaced at once (a temporary file in the same
// folder, flushed, then renamed over it), so a process that polls the file while another writes
// it reads either the old or the new text, never a mix or an empty file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/error/last_error.h"
#include "platform/fs/checked_folder.h"
#include "platform/fs/lock_file.h"
#include "platform/fs/parent_folder.h"
#include "platform/types.h"

namespace platform::ini {

// The Windows path text (UTF-8) a profile call's file name stands for: a name without a folder
// lies in the Windows folder, as the profile calls look for it there.
std::string ProfilePath(std::u16string_view fileName);

// ERROR_SUCCESS with the file's bytes, else the Win32 error of the open or read (2 when missing).
DWORD ReadProfileFile(std::string_view path, std::string* content);

// One writer's turn at a profile file: while it lives no other writer of the same user, in this
// process or another, reads and replaces the file, so none loses another's change. The turn is an
// exclusive lock on a lock file in the user's own folder of the stand-in root ("locks/profiles",
// which no other user may enter), named after the profile's folder (device and inode) and name,
// and removed again when the turn ends. A lock file beside the profile would do as well only
// where no other user may write: in a shared folder another user could make it first (a file, a
// FIFO, a link) and so block every write; a lock on the profile's own descriptor could be held
// by anyone who may read the profile.
class ProfileWriteTurn {
 public:
  explicit ProfileWriteTurn(std::string_view path);
  ~ProfileWriteTurn();
  ProfileWriteTurn(const ProfileWriteTurn&) = delete;
  ProfileWriteTurn& operator=(const ProfileWriteTurn&) = delete;

  // ERROR_SUCCESS while the turn is held; else why not (3 for a missing folder, 5 when the lock
  // folder of the stand-in root may not be used: standard error then names it and says why).
  DWORD error() const { return error_; }

  // Replaces the file's content whole, keeping its mode (a new file gets the usual mode for the
  // process's umask), and removes temporaries that killed writers left. ERROR_SUCCESS or the
  // Win32 error of the failing step (the file is then as it was and no temporary stays).
  DWORD Replace(std::string_view content) const;

 private:
  fs::ParentFolder folder_;
  std::optional<fs::CheckedFolder> locks_;
  std::optional<fs::HeldLockFile> lock_;
  DWORD error_ = ERROR_SUCCESS;
};

}  // namespace platform::ini
