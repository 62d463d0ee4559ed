#include "platform/ini/profile_file.h"

#include <unistd.h>

#include <atomic>

#include "platform/error/last_error.h"
#include "platform/fs/file.h"
#include "platform/fs/paths.h"
#include "platform/kernel_object.h"
#include "platform/scoped_handle.h"
#include "platform/text/codec.h"

namespace platform::ini {
namespace {

DWORD WriteAll(HANDLE file, std::string_view content) {
  while (!content.empty()) {
    const DWORD chunk = content.size() > 0x10000000u ? 0x10000000u : static_cast<DWORD>(content.size());
    DWORD written = 0;
    if (!fs::WriteFile(file, content.data(), chunk, &written)) {
      return error::GetLastError();
    }
    content.remove_prefix(written);
  }
  return ERROR_SUCCESS;
}

// A name no other writer (thread or process) uses at the same time: the process id and a count.
std::string TemporaryPathFor(std::string_view path) {
  static std::atomic<unsigned> counter{0};
  return std::string(path) + "." + std::to_string(::getpid()) + "-" + std::to_string(counter++) + ".tmp";
}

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

DWORD ReplaceProfileFile(std::string_view path, std::string_view content) {
  const std::string temporary = TemporaryPathFor(path);
  ScopedHandle file(fs::CreateFile(temporary, GENERIC_WRITE, 0, CREATE_NEW, FILE_ATTRIBUTE_NORMAL));
  if (file.get() == nullptr) {
    return error::GetLastError();
  }
  DWORD result = WriteAll(file.get(), content);
  if (result == ERROR_SUCCESS && !fs::FlushFileBuffers(file.get())) {
    result = error::GetLastError();
  }
  if (!file.Close() && result == ERROR_SUCCESS) {
    result = error::GetLastError();
  }
  if (result == ERROR_SUCCESS && !fs::MoveFileEx(temporary, path, MOVEFILE_REPLACE_EXISTING)) {
    result = error::GetLastError();
  }
  if (result != ERROR_SUCCESS) {
    fs::DeleteFile(temporary);
  }
  return result;
}

}  // namespace platform::ini
