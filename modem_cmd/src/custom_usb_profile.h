// The customised USB-profile line of tool.ini ([devToolsDialog] atConfig=...), read as a text
// line, as the desktop tool leaves it there.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace quorvanecmd {

struct CustomUsbProfile {
  enum class Status { kNone, kLoaded, kTooLong };
  Status status = Status::kNone;
  std::string line;  // the AT text, without "atConfig=" and without the line break
  std::size_t length = 0;
};

// The first line of the file that holds "at@usbmwtestfw", without its first 9 characters (the key
// and its equals sign). kTooLong when that text exceeds what the command can carry; kNone for a
// missing file or no such line.
CustomUsbProfile ReadCustomUsbProfile(const std::filesystem::path& toolIni);
// The same over the file's bytes (pure).
CustomUsbProfile CustomUsbProfileOf(std::string_view toolIniBytes);

}  // namespace quorvanecmd
