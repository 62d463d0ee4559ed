/*
 * Moves an unreadable file out of the way by trying one free name after another beside it.
 */
#include "SetAside.h"

#include <fcntl.h>
#include <stdio.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "DataLog.h"
#include "platform/fs/paths.h"

namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase {

bool SetAsideUnreadableFile(CTString path) {
  const std::string windowsPath = Narrow(path);
  const std::filesystem::path native = platform::fs::ToNativePath(windowsPath);
  int error = 0;
  // Tries ".unreadable", then ".unreadable.1" and so on up to ".unreadable.999".
  for (int attempt = 0; attempt < 1000; ++attempt) {
    std::filesystem::path aside = native;
    aside += attempt == 0 ? ".unreadable" : ".unreadable." + std::to_string(attempt);
    // A rename that fails when the name is taken: a file kept aside before is never replaced.
    if (::renameat2(AT_FDCWD, native.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
      FW_DATA_LOG_ERROR("%s cannot be read; kept as %s", windowsPath.c_str(), aside.string().c_str());
      return true;
    }
    error = errno;
    // Only a taken name is worth another try; other errors would not change with the suffix. If
    // all names are taken, the last EEXIST is what gets logged.
    if (error != EEXIST) break;
  }
  FW_DATA_LOG_ERROR("%s cannot be read and cannot be set aside: %s", windowsPath.c_str(), std::strerror(error));
  return false;
}

}  // namespace Korvo::Ostrand::BaseComponents::FirmwareDatabase
