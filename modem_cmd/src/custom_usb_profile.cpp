#include "modem_cmd/src/custom_usb_profile.h"

#include <algorithm>
#include <fstream>

#include "modem_cmd/src/usb_profile_payload.h"

namespace quorvanecmd {
namespace {

constexpr std::size_t kKeyAndEqualsChars = 9;  // "atConfig="

}  // namespace

CustomUsbProfile ReadCustomUsbProfile(const std::filesystem::path& toolIni) {
  CustomUsbProfile profile;
  std::ifstream in(toolIni, std::ios::binary);
  for (std::string line; std::getline(in, line);) {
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
