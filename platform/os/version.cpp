/*
 * Answers a version query by starting from a fixed default and letting the text of os/version
 * under the root replace it. The file is opened anew on each call and nothing is cached. A missing
 * file keeps the default, while one that opens but is malformed fails the call. The caller's
 * structure is written only after every check has passed.
 */
#include "platform/os/version.h"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>

#include "platform/error/last_error.h"
#include "platform/fs/paths.h"

namespace platform::os {
namespace {

struct Version {
  DWORD major;
  DWORD minor;
  DWORD build;
};

// What a program without a manifest is told on Windows 8 and every later release.
constexpr Version kDefaultVersion{6, 2, 9200};
constexpr Version kWindows7Build{6, 1, 7601};

// For an unsigned value from_chars accepts no sign and no leading white space, and it reports
// overflow as a failure. Comparing end with the end of the text rejects trailing characters, as in
// "7601.5".
bool ParseNumber(std::string_view text, DWORD* value) {
  if (text.empty()) {
    return false;
  }
  const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), *value);
  return failure == std::errc() && end == text.data() + text.size();
}

// "major.minor" or "major.minor.build", surrounding white space allowed.
std::optional<Version> ParseVersion(std::string text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  const auto last = text.find_last_not_of(" \t\r\n");
  // An empty or all-blank file stops here, before npos could reach substr.
  if (first == std::string::npos) {
    return std::nullopt;
  }
  text = text.substr(first, last - first + 1);
  const auto dot = text.find('.');
  if (dot == std::string::npos) {
    return std::nullopt;
  }
  const auto secondDot = text.find('.', dot + 1);
  Version version{};
  const std::string_view all(text);
  if (!ParseNumber(all.substr(0, dot), &version.major) ||
      !ParseNumber(all.substr(dot + 1, secondDot == std::string::npos ? std::string::npos : secondDot - dot - 1),
                   &version.minor)) {
    return std::nullopt;
  }
  if (secondDot == std::string::npos) {
    // Only 6.1 has a build filled in: "10.0" gives build 0, and so does "6.2", not the default's
    // 9200.
    version.build = version.major == 6 && version.minor == 1 ? kWindows7Build.build : 0;
  } else if (!ParseNumber(all.substr(secondDot + 1), &version.build)) {
    return std::nullopt;
  }
  return version;
}

}  // namespace

BOOL GetVersionEx(OSVERSIONINFO* info) {
  if (info == nullptr) {
    error::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  if (info->dwOSVersionInfoSize != sizeof(OSVERSIONINFO)) {
    error::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  Version version = kDefaultVersion;
  std::ifstream file(fs::RootFolder() / "os" / "version");
  if (file) {
    std::ostringstream content;
    content << file.rdbuf();
    const std::optional<Version> configured = ParseVersion(content.str());
    if (!configured) {
      error::SetLastError(ERROR_INVALID_DATA);
      return 0;
    }
    version = *configured;
  }
  info->dwMajorVersion = version.major;
  info->dwMinorVersion = version.minor;
  info->dwBuildNumber = version.build;
  info->dwPlatformId = VER_PLATFORM_WIN32_NT;
  info->szCSDVersion[0] = u'\0';
  // Build 7600 keeps the empty string set above. The copied range includes the terminating null.
  if (version.major == 6 && version.minor == 1 && version.build == kWindows7Build.build) {
    static constexpr char16_t kServicePack[] = u"Service Pack 1";
    std::copy(std::begin(kServicePack), std::end(kServicePack), info->szCSDVersion);
  }
  error::SetLastError(ERROR_SUCCESS);
  return 1;
}

}  // namespace platform::os
