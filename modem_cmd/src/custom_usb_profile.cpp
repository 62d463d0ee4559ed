#include "modem_cmd/src/custom_usb_profile.h"

#include <algorithm>

#include "modem_cmd/src/usb_profile_payload.h"
#include "platform/fs/input_file.h"

namespace quorvanecmd {
namespace {

constexpr std::size_t kKeyAndEqualsChars = 9;  // "atConfig="

}  // namespace

CustomUsbProfile ReadCustomUsbProfile(const std::filesystem::path& toolIni) {
  // The working folder may be shared: a FIFO under the name must not hold the tool (what cannot be
  // read reads as an empty file, as a missing one does).
  std::string bytes;
  platform::fs::ReadInputFile(toolIni, bytes);
  return CustomUsbProfileOf(bytes);
}

CustomUsbProfile CustomUsbProfileOf(std::string_view toolIniBytes) {
  CustomUsbProfile profile;
  std::size_t start = 0;
  while (start < toolIniBytes.size()) {
    const std::size_t newline = toolIniBytes.find('\n', start);
    std::string line(toolIniBytes.substr(start, newline == std::string_view::npos ? newline : newline - start));
    start = newline == std::string_view::npos ? toolIniBytes.size() : newline + 1;
    // The line is text: it ends at its line break, or at a zero byte as the console shows it.
    line.erase(std::min(line.find('\0'), line.size()));
    if (line.find("at@usbmwtestfw") == std::string::npos) {
      continue;
    }
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    profile.line = line.substr(kKeyAndEqualsChars);
    profile.length = profile.line.size();
    profile.status = profile.length > kMaxCustomProfileChars ? CustomUsbProfile::Status::kTooLong
                                                             : CustomUsbProfile::Status::kLoaded;
    break;
  }
  return profile;
}

}  // namespace quorvanecmd
