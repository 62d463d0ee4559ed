// Splitting Windows path texts (either slash separates) as _splitpath does: the drive and
// folder part keeps its closing separator; the extension begins at the last dot of the file
// name.
#pragma once

#include <string>
#include <string_view>

namespace path_parts {

inline std::size_t FileNameStart(std::string_view path) {
  // A plain loop: find_last_of looks each character up in the set, and the debug log does
  // this for every line.
  for (std::size_t at = path.size(); at > 0; --at) {
    if (path[at - 1] == '\\' || path[at - 1] == '/') {
      return at;
    }
  }
  // "C:name" has no folder but a drive.
  return path.size() >= 2 && path[1] == ':' ? 2 : 0;
}

// "C:\a\b.txt" -> "C:\a\"
inline std::string DriveAndFolder(std::string_view path) { return std::string(path.substr(0, FileNameStart(path))); }

// "C:\a\b.txt" -> "b.txt"
inline std::string_view FileName(std::string_view path) { return path.substr(FileNameStart(path)); }

// "C:\a\b.txt" -> "b"
inline std::string_view BaseName(std::string_view path) {
  std::string_view name = FileName(path);
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(0, dot);
}

// Wide forms for the callers that keep wide text.
inline std::size_t FileNameStart(std::u16string_view path) {
  const std::size_t separator = path.find_last_of(u"\\/");
  if (separator != std::u16string_view::npos) {
    return separator + 1;
  }
  return path.size() >= 2 && path[1] == u':' ? 2 : 0;
}
inline std::u16string DriveAndFolder(std::u16string_view path) {
  return std::u16string(path.substr(0, FileNameStart(path)));
}

}  // namespace path_parts
