/*
 * Gives the profile calls their file access: a file name becomes a path, a read takes the whole
 * file into memory, and a write replaces it under a writer's turn. The turn's constructor opens
 * the profile's folder, then the lock folder, then takes the lock, and stops at the first failure
 * with error_ set. Replace works through the folder descriptor opened there, so the lock's name
 * and the replacement refer to the same folder.
 */
#include "platform/ini/profile_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/fs/paths.h"
#include "platform/fs/temporary_files.h"
#include "platform/kernel_object.h"
#include "platform/scoped_handle.h"
#include "platform/text/codec.h"
#include "platform/text/name_hash.h"

namespace platform::ini {
namespace {

// Below the stand-in root, which only its user may change.
constexpr const char* kLockFolder = "locks/profiles";

// ENOENT becomes 3 (path not found), apart from the 2 by which ReadProfileFile tells its callers
// that the profile itself is missing.
DWORD FromErrno(int failure) { return failure == ENOENT ? ERROR_PATH_NOT_FOUND : error::FromErrno(failure); }

}  // namespace

std::string ProfilePath(std::u16string_view fileName) {
  const std::string path = text::Utf16ToUtf8(fileName);
  if (path.find_first_of("\\/") != std::string::npos) {
    return path;
  }
  return (fs::KnownFolderPath(fs::KnownFolder::kWindows) / path).string();
}

// Clearing first means a failed open leaves empty text, which the listing calls parse even after
// an error.
DWORD ReadProfileFile(std::string_view path, std::string* content) {
  content->clear();
  const ScopedHandle file(fs::CreateFile(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL));
  if (file.get() == nullptr) {
    return error::GetLastError();
  }
  char buffer[16384];
  while (true) {
    DWORD got = 0;
    if (!fs::ReadFile(file.get(), buffer, sizeof buffer, &got)) {
      return error::GetLastError();
    }
    // A successful read of zero bytes is the end of the file; a short read just goes round again.
    if (got == 0) {
      return ERROR_SUCCESS;
    }
    content->append(buffer, got);
  }
}

ProfileWriteTurn::ProfileWriteTurn(std::string_view path) : folder_(fs::OpenParentFolder(fs::ToNativePath(path))) {
  if (!folder_.fd) {
    error_ = FromErrno(folder_.error);
    return;
  }
  struct stat folder {};
  if (::fstat(folder_.fd.get(), &folder) != 0) {
    error_ = FromErrno(errno);
    return;
  }
  // A refused lock folder becomes an error code here, since callers check error() and expect no
  // exception.
  try {
    locks_.emplace(fs::StandInFolder(kLockFolder));
  } catch (const fs::UnsafeFolderError& refusal) {
    std::fprintf(stderr, "profile %.*s: no writer's turn can be taken: %s\n", static_cast<int>(path.size()),
                 path.data(), refusal.what());
    error_ = ERROR_ACCESS_DENIED;
    return;
  }
  // The same file reached by any path (a link, another spelling of a folder) takes the same turn.
  const std::string name = text::HexDigits(folder.st_dev, 16) + "-" + text::HexDigits(folder.st_ino, 16) + "-" +
                           text::HexDigits(text::Fnv1a(folder_.name), 16) + ".lock";
  // Made last because it uses the descriptor of locks_, which must stay open as long as the lock
  // does.
  lock_.emplace(locks_->fd(), name, fs::HeldLockFile::WhenReleased::kRemove);
  if (lock_->error() != 0) {
    std::fprintf(stderr, "profile %.*s: no writer's turn can be taken on %s/%s: %s\n", static_cast<int>(path.size()),
                 path.data(), locks_->path().c_str(), name.c_str(), std::strerror(lock_->error()));
    error_ = FromErrno(lock_->error());
  }
}

ProfileWriteTurn::~ProfileWriteTurn() {
  lock_.reset();  // removes the lock file through the folder, which is closed only afterwards
}

DWORD ProfileWriteTurn::Replace(std::string_view content) const {
  // Without the turn, folder_ may hold no open descriptor, so nothing below may run.
  if (error_ != ERROR_SUCCESS) return error_;
  const int failure = fs::ReplaceFileAt(folder_.fd.get(), folder_.name, content,
                                        {.mode = fs::OrdinaryNewFileMode(), .flush = true, .keepMode = true});
  return failure == 0 ? ERROR_SUCCESS : FromErrno(failure);
}

}  // namespace platform::ini
