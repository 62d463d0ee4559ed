#include "platform/ini/profile_file.h"

#include <cerrno>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/fs/paths.h"
#include "platform/fs/temporary_files.h"
#include "platform/kernel_object.h"
#include "platform/scoped_handle.h"
#include "platform/text/codec.h"

namespace platform::ini {
namespace {

DWORD FromErrno(int failure) { return failure == ENOENT ? ERROR_PATH_NOT_FOUND : error::FromErrno(failure); }

}  // namespace

std::string ProfilePath(std::u16string_view fileName) {
  const std::string path = text::Utf16ToUtf8(fileName);
  if (path.find_first_of("\\/") != std::string::npos) {
    return path;
  }
  return (fs::KnownFolderPath(fs::KnownFolder::kWindows) / path).string();
}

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
  lock_.emplace(folder_.fd.get(), folder_.name + ".lock", fs::HeldLockFile::WhenReleased::kRemove);
  if (lock_->error() != 0) error_ = FromErrno(lock_->error());
}

ProfileWriteTurn::~ProfileWriteTurn() {
  lock_.reset();  // removes the lock file through the folder, which is closed only afterwards
}

DWORD ProfileWriteTurn::Replace(std::string_view content) const {
  if (error_ != ERROR_SUCCESS) return error_;
  const int failure = fs::ReplaceFileAt(folder_.fd.get(), folder_.name, content,
                                        {.mode = fs::OrdinaryNewFileMode(), .flush = true, .keepMode = true});
  return failure == 0 ? ERROR_SUCCESS : FromErrno(failure);
}

}  // namespace platform::ini
