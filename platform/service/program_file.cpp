/*
 * Maps a Windows-form path to the native program file, preferring a file that exists exactly as
 * written.
 */
#include "platform/service/program_file.h"

#include <system_error>

#include "platform/fs/paths.h"
#include "platform/text/ascii_case.h"

namespace platform::service {

std::filesystem::path ProgramFile(std::u16string_view windowsPath) {
  const std::filesystem::path asWritten = fs::ToNativePath(windowsPath);
  std::error_code ignored;
  if (std::filesystem::exists(asWritten, ignored)) {
    return asWritten;
  }
  constexpr std::u16string_view kExtension = u".exe";
  // The strict size test keeps a bare ".exe" from becoming an empty path; "tool.EXE" becomes
  // "tool", unchecked for existence.
  if (windowsPath.size() > kExtension.size() &&
      text::CompareNoCaseAscii(windowsPath.substr(windowsPath.size() - kExtension.size()), kExtension) == 0) {
    return fs::ToNativePath(windowsPath.substr(0, windowsPath.size() - kExtension.size()));
  }
  return asWritten;
}

}  // namespace platform::service
