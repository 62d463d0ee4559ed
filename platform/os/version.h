// The operating system's version, as GetVersionEx reports it to a program without a manifest.
//
// Windows 8 (6.2, build 9200) unless the stand-in root says otherwise: <root>/os/version holding
// "major.minor" or "major.minor.build" (e.g. "6.1.7601" to run the Windows 7 paths).
#pragma once

#include "platform/types.h"

inline constexpr DWORD VER_PLATFORM_WIN32_NT = 2;

struct OSVERSIONINFO {
  DWORD dwOSVersionInfoSize;  // set by the caller to sizeof(OSVERSIONINFO)
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  DWORD dwBuildNumber;
  DWORD dwPlatformId;
  char16_t szCSDVersion[128];
};

namespace platform::os {

// False with last error ERROR_INSUFFICIENT_BUFFER when dwOSVersionInfoSize is not
// sizeof(OSVERSIONINFO), ERROR_INVALID_PARAMETER for null, and ERROR_INVALID_DATA when the
// stand-in root's version file cannot be read as a version.
BOOL GetVersionEx(OSVERSIONINFO* info);

}  // namespace platform::os
